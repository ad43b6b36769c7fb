/*
 * Listens to the editor's current parent and, when that component is resized or its visibility
 * changes, writes its pixel size into its native window as a fixed size. followParent moves the
 * listener to a new parent, and detach unregisters before the pointer is dropped.
 */
#include "editor/EmbeddedSizeHints.h"

#include "editor/X11SizeHints.h"

EmbeddedSizeHints::EmbeddedSizeHints (juce::Component& editorIn) : editor (editorIn)
{
    followParent();
}

EmbeddedSizeHints::~EmbeddedSizeHints()
{
    detach();
}

void EmbeddedSizeHints::followParent()
{
    auto* parent = editor.getParentComponent();
    if (parent == window)
        return;
    detach();
    window = parent;
    if (window != nullptr)
    {
        window->addComponentListener (this);
        writeHints();
    }
}

void EmbeddedSizeHints::detach()
{
    if (window != nullptr)
        window->removeComponentListener (this);
    window = nullptr;
}

void EmbeddedSizeHints::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The framework has just given the window its new size (and rewritten its hints).
    if (wasResized)
        writeHints();
}

void EmbeddedSizeHints::componentVisibilityChanged (juce::Component&)
{
    writeHints(); // the window was put on the desktop after it took its first size
}

void EmbeddedSizeHints::componentBeingDeleted (juce::Component&)
{
    // Clearing the pointer here keeps the destructor from calling into a dead component.
    detach();
}

void EmbeddedSizeHints::writeHints()
{
    if (window == nullptr || ! window->isOnDesktop())
        return;
    auto* peer = window->getPeer();
    if (peer == nullptr)
        return;

    // Logical size times the peer's scale: 400 x 300 at 1.5 gives 600 x 450.
    const auto scale = peer->getPlatformScaleFactor();
    const auto size = window->getLocalBounds() * scale;
    if (size.isEmpty())
        return;
    // hinted keeps its earlier value when setFixedSize returns false.
    if (x11hints::setFixedSize ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), size.getWidth(),
                                size.getHeight()))
        hinted = size;
}
