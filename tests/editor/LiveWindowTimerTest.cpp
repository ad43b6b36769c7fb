// The refresh tick's frame: the hidden-window rule, a scale restored from outside while the
// second row animates, the flash countdowns, the one-shot preset-list flag, the repaint of
// marked knobs with their margin, dialog centring and the diagnostics it takes.

#include "LiveWindowSupport.h"

#include "diagnostics/DiagLogger.h"
#include "editor/FixedAlertWindow.h"
#include "ui/ThemePalette.h"

using namespace editortest;

namespace
{
/** Records the areas a component is asked to repaint. */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (std::vector<juce::Rectangle<int>>& out) : areas (out) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return false; }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

private:
    std::vector<juce::Rectangle<int>>& areas;
};
} // namespace

TEST_F (LiveWindow, AHiddenWindowTicksInFullOnlyEveryThirtiethTime)
{
    auto& e = *open (100, false, false);
    ASSERT_FALSE (e.isShowing());
    processor->cpuLoad = 0.5f;
    for (int t = 1; t <= 29; ++t)
        tick();
    EXPECT_EQ (e.tickCount, 0);
    EXPECT_TRUE (e.cpuValueLabel.getText().isEmpty());
    tick(); // 30th
    EXPECT_EQ (e.tickCount, 1);
    EXPECT_EQ (e.cpuValueLabel.getText(), "50.0%");
    tick (29);
    EXPECT_EQ (e.tickCount, 1);
    tick();
    EXPECT_EQ (e.tickCount, 2);

    // Shown again: every tick is a full one from the next on.
    e.setVisible (true);
    e.addToDesktop (0);
    ASSERT_TRUE (e.isShowing());
    tick (3);
    EXPECT_EQ (e.tickCount, 5);
    EXPECT_EQ (e.hiddenTickCount, 0);
}

TEST_F (LiveWindow, AScaleFromOutsideWaitsForTheRowAnimation)
{
    auto& e = openShown();
    e.row2Button.onClick();
    tick();
    processor->editorScale = 150; // restored by the host mid-animation
    for (int t = 2; t <= 9; ++t)
    {
        tick();
        EXPECT_EQ (e.getWidth(), 1078) << "tick " << t;
    }
    EXPECT_EQ (e.getHeight(), 850);
    EXPECT_FALSE (e.row2Animating);
    tick();
    EXPECT_EQ (e.getWidth(), 1617);
    EXPECT_EQ (e.getHeight(), 1275);
    EXPECT_EQ (processor->editorScale.load(), 150);
}

TEST_F (LiveWindow, FlashCountdownsAndThePresetListFlag)
{
    auto& e = openShown();
    tick();
    e.timerCache.undoFlashTicks = 10; // as a click on undo leaves it
    for (int t = 1; t <= 9; ++t)
    {
        tick();
        EXPECT_EQ (e.undoButton.findColour (juce::TextButton::buttonColourId), theme::kAccent) << "tick " << t;
    }
    tick();
    EXPECT_EQ (e.undoButton.findColour (juce::TextButton::buttonColourId), theme::kPanel);
    EXPECT_EQ (e.timerCache.undoFlashTicks, 0);
    EXPECT_EQ (e.redoButton.findColour (juce::TextButton::buttonColourId), theme::kPanel);

    e.timerCache.copyFlashTicks = 10;
    tick (4);
    EXPECT_EQ (e.timerCache.copyFlashTicks, 6);
    EXPECT_EQ (e.timerCache.lastSeenCopyFlash, 6);
    processor->abSlotBActive = true;
    tick();
    EXPECT_TRUE (e.timerCache.lastSeenSlotB);
    EXPECT_EQ (e.abSlotToggle.selectedIndex, 1);
    processor->abSlotBActive = false;

    // The preset list is rebuilt once per setting of the flag.
    processor->presetListChanged = true;
    tick();
    EXPECT_FALSE (processor->presetListChanged.load());
}

TEST_F (LiveWindow, MarkedKnobsRepaintWithAThirtyUnitMargin)
{
    for (int percent : { 100, 150 })
    {
        SCOPED_TRACE (percent);
        auto& e = openShown (percent);
        tick (2);
        std::vector<juce::Rectangle<int>> areas;
        e.setCachedComponentImage (new RepaintRecorder (areas));
        areas.clear();

        e.knobDirtyMask = (1u << 2) | (1u << 9); // transToleranceKnob, outputTrimKnob
        tick();
        EXPECT_EQ (e.knobDirtyMask, 0u);
        const int m = percent == 100 ? 30 : 45;
        for (auto* knob : { &e.transToleranceKnob, &e.outputTrimKnob })
        {
            const auto expected = knob->getBounds().expanded (m).getIntersection (e.getLocalBounds());
            EXPECT_NE (std::find (areas.begin(), areas.end(), expected), areas.end()) << knob->getName();
        }
        e.setCachedComponentImage (nullptr);
        closeEditor (*processor, editor);
    }
}

TEST_F (LiveWindow, ADialogInsideTheWindowStaysCentredWhileItIsResized)
{
    auto& e = openShown();
    auto* dialog = new FixedAlertWindow ("Tarvo Vantrel", "Text", juce::MessageBoxIconType::NoIcon);
    dialog->ownerEditor = &e;
    dialog->setLookAndFeel (&e.lookAndFeel);
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    e.addAndMakeVisible (dialog);
    FixedAlertWindow::launch (dialog, [] (int) {});
    ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), dialog);

    for (int percent : { 150, 75 })
    {
        processor->editorScale = percent; // the size chosen in the settings menu
        tick();
        EXPECT_EQ (dialog->getBounds().getCentre(), juce::Point<int> (e.getWidth() / 2, e.getHeight() / 2)) << percent;
    }
    EXPECT_EQ (FixedAlertWindow::endAllOwnedBy (e), 1);
}

TEST_F (LiveWindow, DiagnosticsWhileTheLogRuns)
{
    auto& logger = tarvo::DiagLogger::get();
    logger.registerInstance();
    ASSERT_TRUE (logger.enabled.load());
    auto& e = openShown();

    // A paint leaves its end time for the next tick, which takes it once.
    juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
    {
        juce::Graphics g (image);
        e.paint (g);
    }
    EXPECT_GT (e.lastPaintEndTime, 0.0);
    e.mouseMove (mouseEventAt (e, { 5.0f, 5.0f }, {}));
    e.mouseMove (mouseEventAt (e, { 6.0f, 5.0f }, {}));
    EXPECT_EQ (e.lastPaintEndTime, 0.0) << "the first move after the paint took it";
    EXPECT_EQ (e.mouseEventCount, 2);
    tick();
    EXPECT_EQ (e.mouseEventCount, 0);
    EXPECT_GT (e.lastTickTime, 0.0);
    EXPECT_GT (e.vblankWindowStart, 0.0);
    e.paintFullCount = 3;
    tick();
    EXPECT_EQ (e.paintFullCount.load(), 0);

    logger.unregisterInstance();
    // With the log off, a tick leaves the counters alone.
    e.mouseMove (mouseEventAt (e, { 5.0f, 5.0f }, {}));
    tick();
    EXPECT_EQ (e.mouseEventCount, 1);
}
