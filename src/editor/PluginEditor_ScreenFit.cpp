// The window on a screen too small for its largest sizes. In a window of this program's own
// (the Standalone's), whose frame and place the program knows, the window is limited to the
// largest Window Size whose window fits the screen's work area, the larger sizes cannot be
// chosen, and the window is kept inside the work area as the second row makes it taller.
// Plug-in hosts frame and place the window themselves.

#include "editor/PluginEditor.h"

#include "editor/EditorGeometry.h"

namespace
{
juce::ResizableWindow* ownWindowOf (const juce::Component& editor)
{
    auto* top = editor.getTopLevelComponent();
    return top != &editor && top->isOnDesktop() ? dynamic_cast<juce::ResizableWindow*> (top) : nullptr;
}

const juce::Displays::Display* displayOf (const juce::Component& window)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    return window.isShowing() ? displays.getDisplayForRect (window.getScreenBounds()) : displays.getPrimaryDisplay();
}
} // namespace

int VantrelEditor::largestFittingPercent (bool row2) const
{
    auto* window = ownWindowOf (*this);
    const auto* display = window != nullptr ? displayOf (*window) : nullptr;
    if (display == nullptr || display->userArea.isEmpty())
        return editorgeom::maxScalePercent;

    // What the window adds around the editor: its title bar and borders, and a native frame.
    int frameW = window->getWidth() - getWidth(), frameH = window->getHeight() - getHeight();
    if (auto* peer = window->getPeer())
        if (const auto native = peer->getFrameSizeIfPresent())
        {
            frameW += native->getLeftAndRight();
            frameH += native->getTopAndBottom();
        }
    frameW = juce::jmax (0, frameW);
    frameH = juce::jmax (0, frameH);

    // The smallest size stays available, whatever the screen.
    int largest = editorgeom::windowSizeRows[0];
    for (const int percent : editorgeom::windowSizeRows)
    {
        const auto size = editorgeom::windowSizeForPercent (percent, row2);
        if (size.width + frameW <= display->userArea.getWidth() && size.height + frameH <= display->userArea.getHeight())
            largest = percent;
    }
    return largest;
}

void VantrelEditor::keepOwnWindowOnScreen()
{
    auto* window = ownWindowOf (*this);
    if (window == nullptr || ! window->isShowing() || window->isFullScreen() || window->isMinimised())
        return;
    const auto* display = displayOf (*window);
    if (display == nullptr)
        return;

    const auto area = display->userArea;
    const auto bounds = window->getBounds();
    const int x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - bounds.getWidth()), bounds.getX());
    const int y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - bounds.getHeight()), bounds.getY());
    if (x != bounds.getX() || y != bounds.getY())
        window->setTopLeftPosition (x, y);
}
