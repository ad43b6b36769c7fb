#include "EditorWindow.h"

#include "X11Grab.h"

#include <unordered_set>

namespace tarvo::render
{
namespace
{
int countDistinct (const GrabbedPixels& px)
{
    std::unordered_set<std::uint32_t> colours (px.argb.begin(), px.argb.end());
    return static_cast<int> (colours.size());
}

double brightShare (const GrabbedPixels& px)
{
    if (px.argb.empty())
        return 0.0;
    size_t bright = 0;
    for (auto p : px.argb)
    {
        const auto r = (p >> 16) & 0xffu, g = (p >> 8) & 0xffu, b = p & 0xffu;
        if (r + g + b > 3u * 128u)
            ++bright;
    }
    return static_cast<double> (bright) / static_cast<double> (px.argb.size());
}

juce::Image toImage (const GrabbedPixels& px)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, px.width), juce::jmax (1, px.height), true);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x)
            data.setPixelColour (x, y, juce::Colour (px.argb[(size_t) y * (size_t) px.width + (size_t) x]));
    return image;
}

/** Polls the window until it shows a painted editor whose size held for a few looks. */
class Watcher : public juce::Timer
{
public:
    Watcher (juce::Component& windowIn, int timeoutMs)
        : window (windowIn), start (juce::Time::getMillisecondCounterHiRes()), deadline (start + timeoutMs)
    {
        startTimer (200);
    }

    bool finished = false, succeeded = false;
    int nudges = 0;
    double secondsToShow = 0;
    GrabbedPixels pixels;
    juce::String error { "the editor window never showed a painted editor" };

    void timerCallback() override
    {
        if (auto* peer = window.getPeer())
        {
            GrabbedPixels now;
            std::string grabError;
            if (grabX11Window (reinterpret_cast<unsigned long> (peer->getNativeHandle()), now, grabError))
            {
                // Painted: more than a flat fill; settled: the same size on three looks.
                const bool painted = countDistinct (now) >= 16;
                // Keep nudging while it stays flat: under load the embed can lose the race again.
                if (! painted && ++flatLooks % 10 == 0)
                    nudgeSize();
                steadyLooks = (painted && now.width == pixels.width && now.height == pixels.height) ? steadyLooks + 1 : 0;
                pixels = std::move (now);
                if (steadyLooks >= 3)
                    return finish (true);
            }
            else
                error = grabError;
        }

        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            finish (false);
    }

private:
    /** Resizes the editor by a pixel and back, as a host does when it fits its window to an
        editor. JUCE's LV2 host sizes the frame it embeds the plug-in's view in only when that
        view reports a size change after it was embedded; a view that took its size before
        (which is a race without a window manager) otherwise stays clipped to one pixel. */
    void nudgeSize()
    {
        ++nudges;
        const auto size = window.getBounds();
        window.setSize (size.getWidth(), size.getHeight() + 1);
        juce::Timer::callAfterDelay (300, [safe = juce::Component::SafePointer<juce::Component> (&window), size] {
            if (safe != nullptr)
                safe->setSize (size.getWidth(), size.getHeight());
        });
    }

    void finish (bool ok)
    {
        stopTimer();
        secondsToShow = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        finished = true;
        succeeded = ok;
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    juce::Component& window;
    double start, deadline;
    int steadyLooks = 0, flatLooks = 0;
};
} // namespace

std::unique_ptr<juce::AudioProcessorEditor> openEditorWindow (juce::AudioPluginInstance& instance, juce::String& error)
{
    prepareXlibForHosting();
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in did not create its editor";
        return nullptr;
    }
    // Visible before it gets its window: JUCE's LV2 host embeds the plug-in's view only when
    // the editor is already showing as its window appears.
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    editor->addToDesktop (0);
    return editor;
}

bool snapshotEditor (juce::AudioPluginInstance& instance, int timeoutMs, EditorShot& shot, juce::String& error)
{
    prepareXlibForHosting();

    if (! instance.hasEditor())
    {
        error = "the plug-in has no editor";
        return false;
    }

    auto editor = openEditorWindow (instance, error);
    if (editor == nullptr)
        return false;

    Watcher watcher (*editor, timeoutMs);
    juce::MessageManager::getInstance()->runDispatchLoop();

    shot.width = editor->getWidth();
    shot.height = editor->getHeight();
    shot.nudges = watcher.nudges;
    shot.secondsToShow = watcher.secondsToShow;
    if (! watcher.pixels.argb.empty())
    {
        shot.image = toImage (watcher.pixels);
        shot.distinctColours = countDistinct (watcher.pixels);
        shot.brightFraction = brightShare (watcher.pixels);
    }

    editor->setVisible (false);
    editor->removeFromDesktop();
    editor.reset();

    if (! watcher.succeeded)
        error = watcher.error;
    return watcher.succeeded;
}
} // namespace tarvo::render
