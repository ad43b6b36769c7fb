/*
 * Drives a SlideToggle through its public members and checks where presses land, which callback
 * answers, how it is painted, how its animation settles and when it asks for a repaint. Presses go
 * straight to mouseDown, timer ticks are called by hand and pictures are rendered into images, so
 * no case waits for real time. The table-driven cases build a new toggle for each row, so no state
 * carries over from one row to the next.
 */
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "ui/SlideToggle.h"

#include <limits>
#include <vector>

namespace
{
struct Calls
{
    std::vector<juce::String> log;
};

// Installs the callbacks a case asks for; each records itself.
void wire (SlideToggle& t, Calls& calls, bool click, bool select, bool selectEx)
{
    // The lambdas hold a reference to calls, so it must outlive the last press sent to t.
    if (click)
        t.onClick = [&calls] { calls.log.push_back ("click"); };
    if (select)
        t.onSelect = [&calls] (int p) { calls.log.push_back ("select " + juce::String (p)); };
    if (selectEx)
        t.onSelectEx = [&calls] (int p, bool popup) {
            calls.log.push_back ("selectEx " + juce::String (p) + (popup ? " popup" : ""));
        };
}

// Ticks until the timer stops; returns the tick on which it settled.
int ticksToSettle (SlideToggle& t)
{
    // The ticks below are called by hand without running the message loop, so the interval does
    // not affect the count; starting the timer makes isTimerRunning true.
    t.startTimer (16);
    int ticks = 0;
    // The cap turns an animation that never settles into a result of 1000, which fails the
    // comparison instead of hanging.
    while (t.isTimerRunning() && ticks < 1000)
    {
        t.timerCallback();
        ++ticks;
    }
    return ticks;
}
} // namespace

TEST (SlideToggle, PressPositionIsClamped)
{
    // Positions share the width equally: 2 on 90 pixels meet at 45, so 44.9 gives 0 and 45.0 gives
    // 1. A border belongs to the position on its right, and an x outside goes to the nearest end.
    const struct
    {
        int positions, width;
        float x;
        int expected;
    } cases[] = {
        { 2, 90, 0.0f, 0 },   { 2, 90, 44.9f, 0 }, { 2, 90, 45.0f, 1 },  { 2, 90, 89.0f, 1 },
        { 2, 90, -5.0f, 0 },  { 2, 90, 500.0f, 1 }, { 3, 90, 29.9f, 0 }, { 3, 90, 30.0f, 1 },
        { 3, 90, 60.0f, 2 },  { 3, 90, 89.5f, 2 },  { 3, 90, 1.0e9f, 2 }, { 3, 90, -1.0e9f, 0 },
        { 3, 0, 10.0f, 0 }, // no width yet
    };
    for (const auto& c : cases)
    {
        SlideToggle t;
        t.numPositions = c.positions;
        t.setSize (c.width, 20);
        EXPECT_EQ (t.positionAt (c.x), c.expected) << c.positions << " positions at x " << c.x;
    }

    // A real press in the last pixel column selects the last position.
    SlideToggle t;
    t.setLabels ("Standard", "Hybrid", "Pro");
    t.setSize (90, 20);
    int got = -1;
    t.onSelect = [&got] (int p) { got = p; };
    widgettest::pressAt (t, { 89.0f, 10.0f });
    EXPECT_EQ (got, 2);
}

TEST (SlideToggle, OneCallbackPerClickByPrecedence)
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    // The order is onSelectEx, then onSelect, then onClick. A right press, or ctrl with the left
    // button, reaches onSelectEx as a popup but onSelect as a plain selection. The press at 75 of
    // 100 pixels falls in the second position, hence index 1.
    const struct
    {
        bool click, select, selectEx;
        juce::ModifierKeys mods;
        const char* expected;
    } cases[] = {
        { true, true, true, left, "selectEx 1" },
        { true, true, true, right, "selectEx 1 popup" },
        { false, false, true, ctrl, "selectEx 1 popup" },
        { true, true, false, right, "select 1" },
        { true, false, false, left, "click" },
        { false, false, false, left, "" },
    };
    for (const auto& c : cases)
    {
        SlideToggle t;
        t.setSize (100, 20);
        Calls calls;
        wire (t, calls, c.click, c.select, c.selectEx);
        widgettest::pressAt (t, { 75.0f, 10.0f }, c.mods);
        // The size catches a second callback, which comparing the first entry alone would miss.
        EXPECT_EQ (calls.log.size(), juce::String (c.expected).isEmpty() ? 0u : 1u);
        EXPECT_EQ (calls.log.empty() ? juce::String() : calls.log.front(), juce::String (c.expected));
    }

    // A click on the selected position is reported too, and the toggle never moves itself.
    SlideToggle t;
    t.setSize (100, 20);
    Calls calls;
    wire (t, calls, false, true, false);
    widgettest::pressAt (t, { 10.0f, 10.0f });
    widgettest::pressAt (t, { 90.0f, 10.0f });
    EXPECT_EQ (calls.log, (std::vector<juce::String> { "select 0", "select 1" }));
    EXPECT_EQ (t.selectedIndex, 0);
    EXPECT_FALSE (t.isTimerRunning());
}

TEST (SlideToggle, DisabledParentAndPositionIgnoreClicks)
{
    juce::Component parent;
    SlideToggle t;
    parent.addAndMakeVisible (t);
    t.setSize (100, 20);
    Calls calls;
    wire (t, calls, true, true, true);

    // The toggle's own enabled flag is left alone and pressAt calls mouseDown unconditionally, so
    // the handler itself must respect the parent's state.
    parent.setEnabled (false);
    widgettest::pressAt (t, { 75.0f, 10.0f });
    EXPECT_TRUE (calls.log.empty());

    parent.setEnabled (true);
    t.positionEnabled[1] = false;
    widgettest::pressAt (t, { 75.0f, 10.0f });
    EXPECT_TRUE (calls.log.empty());
    widgettest::pressAt (t, { 25.0f, 10.0f });
    EXPECT_EQ (calls.log.size(), 1u);

    // "visuallyDisabled" only dims; clicks still count.
    t.positionEnabled[1] = true;
    t.getProperties().set ("visuallyDisabled", true);
    widgettest::pressAt (t, { 75.0f, 10.0f });
    EXPECT_EQ (calls.log.size(), 2u);
}

TEST (SlideToggle, DimmedLookWhenDisabledOrVisuallyOff)
{
    auto make = [] (SlideToggle& t) {
        t.setLabels ("A", "B", "C");
        t.setSize (120, 24);
    };
    juce::Component parent;
    SlideToggle normal, visuallyOff, disabled;
    make (normal);
    make (visuallyOff);
    make (disabled);
    visuallyOff.getProperties().set ("visuallyDisabled", true);
    parent.addAndMakeVisible (disabled);
    parent.setEnabled (false);

    const auto a = widgettest::render (normal), b = widgettest::render (visuallyOff), c = widgettest::render (disabled);
    EXPECT_TRUE (widgettest::identical (b, c));

    // Track and dividers are not dimmed; the thumb (first third) is.
    const juce::Colour track (0xff1a1c24), blue (0xff4fc3f7);
    // Three positions of 40 pixels each: x 100 lies in the last, away from the thumb, x 80 is the
    // border before it, and x 20 lies under the thumb.
    EXPECT_EQ (a.getPixelAt (100, 21), track);
    EXPECT_EQ (b.getPixelAt (100, 21), track);
    EXPECT_NE (a.getPixelAt (80, 12), track); // the divider between the second and third
    EXPECT_EQ (a.getPixelAt (80, 12), b.getPixelAt (80, 12));
    const auto thumbA = a.getPixelAt (20, 20), thumbB = b.getPixelAt (20, 20);
    // Dimming scales the thumb's alpha from 0.18 to 0.054. Green runs from 28 (track) to 195
    // (blue), giving 58 normally and 37 dimmed, so a tolerance of 2 absorbs rounding yet keeps the
    // two looks apart.
    EXPECT_LE (widgettest::channelDistance (thumbA, widgettest::over (track, blue, 0.18f)), 2);
    EXPECT_LE (widgettest::channelDistance (thumbB, widgettest::over (track, blue, 0.18f * 0.3f)), 2);
}

TEST (SlideToggle, AnimationSettlesOnTheExpectedTick)
{
    // After n ticks the distance left is the start distance times 0.72^n. From 1 away, about
    // 0.0038 is left after 17 ticks and the 18th finishes; from 2 away, about 0.0039 is left after
    // 19 and the 20th finishes.
    const struct
    {
        float from;
        int to, ticks;
    } cases[] = {
        { 0.0f, 1, 18 }, { 1.0f, 0, 18 }, { 0.0f, 2, 20 }, { 2.0f, 0, 20 }, { 1.005f, 1, 1 }, { 0.995f, 1, 1 },
        { std::numeric_limits<float>::quiet_NaN(), 1, 1 }, // a broken position snaps at once
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        SlideToggle t;
        t.setLabels ("a", "b", "c");
        t.animPos = c.from;
        t.selectedIndex = c.to;
        EXPECT_EQ (ticksToSettle (t), c.ticks);
        // Compared exactly: steps of 0.28 only approach the target, so the last tick has to set
        // it.
        EXPECT_EQ (t.animPos, (float) c.to);
        EXPECT_FALSE (t.isTimerRunning());
    }

    // Each tick moves 0.28 of the remaining distance.
    SlideToggle t;
    t.selectedIndex = 1;
    t.startTimer (16);
    t.timerCallback();
    EXPECT_FLOAT_EQ (t.animPos, 0.28f);
    t.timerCallback();
    EXPECT_FLOAT_EQ (t.animPos, 0.28f + 0.72f * 0.28f);
    t.stopTimer();
}

TEST (SlideToggle, UnchangedLabelsDoNotRepaint)
{
    SlideToggle t;
    t.setSize (100, 20);
    t.setVisible (true);
    // Attached after the size and visibility are set, so that neither change is counted along with
    // the repaints from setLabels.
    widgettest::RepaintCounter repaints (t);

    t.setLabels ("L/R", "M/S");
    EXPECT_EQ (repaints.count, 1);
    t.setLabels ("L/R", "M/S");
    EXPECT_EQ (repaints.count, 1);
    t.setLabels ("L/R", "M/S", {}); // the same two positions
    EXPECT_EQ (repaints.count, 1);
    EXPECT_EQ (t.numPositions, 2);

    t.setLabels ("Standard", "Hybrid", "Professional");
    EXPECT_EQ (repaints.count, 2);
    EXPECT_EQ (t.numPositions, 3);
    for (int tick = 0; tick < 5; ++tick)
        t.setLabels ("Standard", "Hybrid", "Professional");
    EXPECT_EQ (repaints.count, 2);

    // The two-caption form always comes back to two positions.
    t.setLabels ("Standard", "Hybrid");
    EXPECT_EQ (repaints.count, 3);
    EXPECT_EQ (t.numPositions, 2);
    EXPECT_TRUE (t.labels[2].isEmpty());
    // Captions never move the selection.
    t.selectedIndex = 2;
    t.setLabels ("a", "b");
    EXPECT_EQ (t.selectedIndex, 2);
}

TEST (SlideToggle, CaptionColoursSwitchAtTheMiddle)
{
    // Thumb half-way between two positions: both captions inactive (|animPos - i| = 0.5).
    SlideToggle t;
    t.setLabels ("MMMM", "MMMM");
    t.setSize (200, 24);
    t.positionColours[0] = juce::Colour (0xff00ff00);
    t.positionColours[1] = juce::Colour (0xffff0000);
    t.textColour = juce::Colours::white;

    // Looks for the position's own colour in a 60 by 16 box inside its 100-pixel half. Pure green,
    // red and white are 255 apart in some channel, so a tolerance of 40 separates them; asking for
    // more than 5 pixels avoids depending on exact glyph shapes. Each call leaves animPos changed.
    auto captionIsActive = [&t] (float pos, int index) {
        t.animPos = pos;
        const auto img = widgettest::render (t);
        return widgettest::countNear (img, { index * 100 + 20, 4, 60, 16 }, t.positionColours[index], 40) > 5;
    };
    EXPECT_TRUE (captionIsActive (0.0f, 0));
    EXPECT_TRUE (captionIsActive (0.49f, 0));
    EXPECT_FALSE (captionIsActive (0.5f, 0));
    EXPECT_FALSE (captionIsActive (0.5f, 1));
    EXPECT_TRUE (captionIsActive (0.51f, 1));
    // A position that is not a number draws as the first position instead of reaching the rasteriser.
    t.animPos = 0.0f;
    const auto first = widgettest::render (t);
    t.animPos = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (widgettest::identical (widgettest::render (t), first));
}
