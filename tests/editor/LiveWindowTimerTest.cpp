// The refresh tick's frame: the hidden-window rule, a scale restored from outside while the
// second row animates, the flash countdowns, the one-shot preset-list flag and the repaint of
// marked knobs with their margin.

#include "LiveWindowSupport.h"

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
