// The window's size inside a host window: quick clicks on the second-row button while its
// animation runs, with the host window reporting its size late as a window system does, and
// a screen too small for the largest sizes.

#include "InteractionTestSupport.h"
#include "LiveWindowSupport.h"

#include "editor/EditorGeometry.h"

#include <deque>
#include <optional>

using namespace editortest;

namespace
{
/** A host's window around the editor, driven as a window system drives it: it takes the
    editor's size at once, but its own size comes back to the editor only later (a window
    system answers resize requests asynchronously), and the editor is then fitted to it through
    its constrainer, as the hosts' wrappers do. */
class LateReportingFrame : public juce::Component, private juce::ComponentListener
{
public:
    explicit LateReportingFrame (juce::AudioProcessorEditor& e) : editor (e)
    {
        setSize (editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
        editor.setTopLeftPosition (0, 0);
        editor.addComponentListener (this);
        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
    }

    ~LateReportingFrame() override
    {
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    /** Delivers the reports due so far but the newest: the window system is one request
        behind. What the editor does on a report is reported later in turn. */
    void deliverLate()
    {
        for (auto n = pending.size(); n > 1; --n)
            deliverOne();
    }

    void deliverAll()
    {
        for (auto n = pending.size(); n > 0; --n)
            deliverOne();
    }

private:
    void deliverOne()
    {
        const auto size = pending.front();
        pending.pop_front();
        reported = size;
        editor.setBoundsConstrained (editor.getBounds().withSize (size.x, size.y));
        reported.reset();
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (! wasResized)
            return;
        setSize (editor.getWidth(), editor.getHeight());
        // Taking the reported size asks the window system for nothing new; another size does.
        const juce::Point<int> size (editor.getWidth(), editor.getHeight());
        if (! reported || *reported != size)
            pending.push_back (size);
    }

    std::optional<juce::Point<int>> reported;

    juce::AudioProcessorEditor& editor;
    std::deque<juce::Point<int>> pending;
};

/** The checked row of the Window Size section, or an empty text. */
juce::String checkedWindowSizeRow (VantrelEditor& e)
{
    e.buildOptionsPanel();
    for (const auto& row : e.settingsPanel.items)
        if (row.sectionKey == "windowSize" && row.kind == OptionsPanel::Item::Radio && row.checked)
            return row.label;
    return {};
}
} // namespace

TEST_F (LiveWindow, QuickClicksOnTheSecondRowButtonKeepTheChosenSize)
{
    for (const int percent : { 100 })
        for (const int clicks : { 1, 2, 3, 10 })
        {
            SCOPED_TRACE (juce::String (percent) + " %, " + juce::String (clicks) + " clicks");
            closeEditor (*processor, editor);
            SetUp();
            open (percent, false, false);
            {
                LateReportingFrame frame (*editor);
                interactiontest::PeerMouse mouse (frame);
                ASSERT_TRUE (mouse.ready());
                ASSERT_TRUE (editor->isShowing());
                const auto chosen = editorgeom::windowSizeForPercent (percent, false);
                ASSERT_EQ (editor->getWidth(), chosen.width);
                tick();
                frame.deliverAll();

                // Four ticks (0.13 s) between clicks, less than the nine of the animation.
                for (int c = 0; c < clicks; ++c)
                {
                    mouse.click (interactiontest::centreOf (editor->row2Button));
                    for (int t = 0; t < 4; ++t)
                    {
                        tick();
                        frame.deliverLate();
                    }
                }
                // The animation (nine ticks) and the settling after it (30).
                for (int t = 0; t < 45; ++t)
                {
                    tick();
                    frame.deliverLate();
                }
                frame.deliverAll();
                tick (5);

                const bool open = clicks % 2 == 1;
                const auto expected = editorgeom::windowSizeForPercent (percent, open);
                EXPECT_EQ (editor->getWidth(), expected.width);
                EXPECT_EQ (editor->getHeight(), expected.height);
                EXPECT_EQ (processor->row2Expanded.load(), open);
                EXPECT_EQ (processor->editorScale.load(), percent);
                EXPECT_TRUE (checkedWindowSizeRow (*editor).startsWith (juce::String (percent) + "%"))
                    << checkedWindowSizeRow (*editor);
            }
            closeEditor (*processor, editor);
        }
}

TEST_F (LiveWindow, TheWindowStaysInsideTheScreensWorkArea)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    if (area.getHeight() > 1400)
        GTEST_SKIP() << "the screen holds the largest window (the GUI tests' screen is 1200 pixels high)";

    const auto fitsWith = [&area] (juce::Point<int> frame, int percent) {
        const auto size = editorgeom::windowSizeForPercent (percent, true);
        return size.width + frame.x <= area.getWidth() && size.height + frame.y <= area.getHeight();
    };

    // A session saved at 150 % with the second row open, opened in a window with a title bar.
    int largestFitting = 0;
    {
        open (150, true, false);
        juce::DocumentWindow window ("Tarvo Vantrel", juce::Colours::black, juce::DocumentWindow::closeButton);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (area.getX(), area.getY());
        window.setVisible (true);
        tick (2);
        const juce::Point<int> frame (window.getWidth() - editor->getWidth(), window.getHeight() - editor->getHeight());
        EXPECT_TRUE (area.contains (window.getScreenBounds())) << window.getScreenBounds().toString();
        EXPECT_TRUE (area.contains (editor->footerBars.ceilingZone + editor->getScreenPosition()));

        // The menu offers only sizes whose window fits with the second row open.
        editor->buildOptionsPanel();
        int disabled = 0;
        for (const auto& row : editor->settingsPanel.items)
            if (row.sectionKey == "windowSize" && row.kind == OptionsPanel::Item::Radio)
            {
                const int percent = row.label.getIntValue();
                const bool fits = fitsWith (frame, percent);
                EXPECT_EQ (row.enabled, fits) << row.label;
                if (fits)
                    largestFitting = juce::jmax (largestFitting, percent);
                else
                    ++disabled;
            }
        EXPECT_GT (disabled, 0);
        EXPECT_GE (largestFitting, 100);
        EXPECT_EQ (processor->editorScale.load(), largestFitting) << "the window took the largest size that fits";
    }
    closeEditor (*processor, editor);

    // Compact at the largest size that fits, low on the screen: opening the second row moves
    // the window up rather than its footer off the screen.
    {
        open (largestFitting, false, false);
        juce::DocumentWindow window ("Tarvo Vantrel", juce::Colours::black, juce::DocumentWindow::closeButton);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (area.getX(), area.getBottom() - window.getHeight());
        window.setVisible (true);
        tick (2);
        interactiontest::PeerMouse mouse (window);
        ASSERT_TRUE (mouse.ready());
        mouse.click (window.getLocalPoint (editor.get(), interactiontest::centreOf (editor->row2Button)));
        tick (40);
        ASSERT_TRUE (processor->row2Expanded.load());
        EXPECT_EQ (editor->getHeight(), editorgeom::windowSizeForPercent (largestFitting, true).height);
        EXPECT_TRUE (area.contains (window.getScreenBounds())) << window.getScreenBounds().toString();
    }
}
