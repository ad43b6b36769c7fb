// Help mode and the hover read-out, driven by real mouse events on the window's controls and
// one refresh tick at a time: the help box's delay, fade and place, the footer zones, the
// read-out's text, colour, place and fade, also with "Value Edit" on.

#include "LiveWindowSupport.h"

#include "editor/EditorGeometry.h"
#include "ui/HelpTexts.h"
#include "ui/ThemePalette.h"

using namespace editortest;

namespace
{
void enter (VantrelEditor& e, juce::Component& c)
{
    e.mouseEnter (mouseEventAt (c, c.getLocalBounds().getCentre().toFloat(), {}));
}

/** The mouse leaves c for a point given in c's coordinates. */
void leave (VantrelEditor& e, juce::Component& c, juce::Point<float> to)
{
    e.mouseExit (mouseEventAt (c, to, {}));
}

void moveOver (VantrelEditor& e, juce::Point<int> inEditor)
{
    e.mouseMove (mouseEventAt (e, inEditor.toFloat(), {}));
}

const juce::String& helpText (const char* key)
{
    return HelpTexts::get().at (key);
}
} // namespace

TEST_F (LiveWindow, HelpBoxAppearsOnTheSixteenthTickAndFades)
{
    processor->helpMode = true;
    auto& e = openShown();
    enter (e, e.tubeDriveKnob);

    for (int t = 1; t <= 15; ++t)
    {
        tick();
        ASSERT_FALSE (e.helpLabel.isVisible()) << "tick " << t;
    }
    tick(); // 16th
    EXPECT_TRUE (e.helpLabel.isVisible());
    EXPECT_NEAR (e.helpOverlayAlpha, 1.0f / 6.0f, 1.0e-6f);
    EXPECT_NEAR (e.helpLabel.getAlpha(), 1.0f / 6.0f, 0.005f);
    EXPECT_EQ (e.helpLabel.getText(), helpText ("tubeDrive"));
    tick (4);
    EXPECT_LT (e.helpOverlayAlpha, 1.0f);
    tick(); // 21st
    EXPECT_EQ (e.helpOverlayAlpha, 1.0f);

    // Placed at the top centre, below the meter read-outs: 336 units wide at x 371.
    const auto box = e.helpLabel.getBounds();
    EXPECT_EQ (box.getWidth(), 336);
    EXPECT_EQ (box.getX(), 371);
    EXPECT_EQ (box.getY(), e.inLeftDbLabel.getBottom() - 18);
    EXPECT_GT (box.getHeight(), 2 * (18 + 8) + 3 * 13) << "room for both paragraphs";

    // Straight onto another control with help: the new text at once, no new delay.
    leave (e, e.tubeDriveKnob, { -3.0f, -3.0f });
    enter (e, e.bypassLinkedButton);
    tick();
    EXPECT_EQ (e.helpLabel.getText(), helpText ("bypassLinked"));
    EXPECT_EQ (e.helpOverlayAlpha, 1.0f);

    // Out onto the background: the box fades out over six ticks.
    leave (e, e.bypassLinkedButton, { -3.0f, -3.0f });
    EXPECT_EQ (e.helpHoverTarget, nullptr);
    for (int t = 1; t <= 5; ++t)
    {
        tick();
        EXPECT_NEAR (e.helpOverlayAlpha, 1.0f - (float) t / 6.0f, 1.0e-5f);
        EXPECT_TRUE (e.helpLabel.isVisible());
    }
    tick();
    EXPECT_FALSE (e.helpLabel.isVisible());

    // Turning help off while the box is shown hides it at once, then it fades out.
    enter (e, e.tubeDriveKnob);
    tick (21);
    ASSERT_EQ (e.helpOverlayAlpha, 1.0f);
    e.helpButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (processor->helpMode.load());
    EXPECT_FALSE (e.helpLabel.isVisible());
    tick();
    EXPECT_NEAR (e.helpOverlayAlpha, 5.0f / 6.0f, 1.0e-5f);
    EXPECT_TRUE (e.helpLabel.isVisible());
    tick (5);
    EXPECT_FALSE (e.helpLabel.isVisible());

    // Help switched on from outside (a restored state) reaches the button on the next tick.
    processor->helpMode = true;
    tick();
    EXPECT_TRUE (e.helpButton.getToggleState());
    EXPECT_TRUE (e.timerCache.helpModeOn);
}

TEST_F (LiveWindow, FooterZonesHaveTheirOwnHelp)
{
    processor->helpMode = true;
    auto& e = openShown();
    const auto& f = e.footerBars;
    const struct
    {
        juce::Rectangle<int> zone;
        const char* key;
        juce::Component* target;
    } zones[] = {
        { f.ceilingZone, "footerCeiling", &e.footerCeilingLabel },
        { f.grZone, "footerGR", &e.footerGrValueLabel },
        { f.dryWetZone, "footerDryWet", &e.footerDryWetLabel },
        { f.cpuZone, "cpu", &e.cpuLabel },
        { e.lpfScaleBox.getBounds(), "lpfScale", &e.lpfScaleBox },
    };
    for (const auto& z : zones)
    {
        SCOPED_TRACE (z.key);
        ASSERT_FALSE (z.zone.isEmpty());
        moveOver (e, z.zone.getCentre());
        EXPECT_EQ (e.helpHoverTarget, z.target);
        EXPECT_EQ (e.componentHelpKeys[z.target], helpText (z.key));
    }
    tick (16);
    EXPECT_EQ (e.helpLabel.getText(), helpText ("lpfScale"));

    // Out of every zone: the zone's target goes; another control's target would stay.
    moveOver (e, { 2, e.getHeight() / 2 });
    EXPECT_EQ (e.helpHoverTarget, nullptr);
    enter (e, e.unityModeButton);
    moveOver (e, { 2, e.getHeight() / 2 });
    EXPECT_EQ (e.helpHoverTarget, &e.unityModeButton);

    // Without help mode a move changes nothing.
    processor->helpMode = false;
    tick();
    moveOver (e, f.ceilingZone.getCentre());
    EXPECT_EQ (e.helpHoverTarget, &e.unityModeButton);
}

TEST_F (LiveWindow, HoverReadoutTextColourPlaceAndFade)
{
    auto& e = openShown();
    auto& p = *processor;
    const auto colour = [] (float dB) { return RmsMeter::getColourForDB (dB); };
    const float sixDb = -std::log10 (1.0f - 0.5f) * 20.0f / 6.0f; // a reduction ratio of 0.5

    const struct
    {
        const char* what;
        juce::Slider VantrelEditor::*knob;
        const char* parameter;
        float value;
        std::function<void()> meters;
        juce::Colour expected;
        const char* text; // every read-out carries its unit
    } cases[] = {
        { "low shelf flat", &VantrelEditor::lowShelfGainKnob, "lowShelfGain", 0.0f, {}, colour (-36.0f), "0.0 dB" },
        { "low shelf +3 dB", &VantrelEditor::lowShelfGainKnob, "lowShelfGain", 3.0f, {}, colour (-18.0f), "3.0 dB" },
        { "high shelf -7 dB", &VantrelEditor::highShelfGainKnob, "highShelfGain", -7.0f, {}, colour (0.0f), "-6.0 dB" },
        { "input trim in silence", &VantrelEditor::inputTrimKnob, "inputTrim", 0.0f, [&] { p.inputMeterRms[0] = 0.0f; },
          colour (-100.0f), "0.0 dB" },
        { "input trim at the louder input channel", &VantrelEditor::inputTrimKnob, "inputTrim", 0.0f,
          [&] { p.inputMeterRms[0] = 0.1f; p.inputMeterRms[1] = 0.5f; }, colour (20.0f * std::log10 (0.5f)), "0.0 dB" },
        { "output trim follows the output", &VantrelEditor::outputTrimKnob, "outputTrim", 3.0f,
          [&] { p.outputMeterRms[1] = 0.25f; }, colour (20.0f * std::log10 (0.25f)), "3.0 dB" },
        { "clip drive by the gain reduction", &VantrelEditor::analogClipToneKnob, "analogClipTone", 6.0f,
          [&] { p.clipMeter[0] = 0.25f; }, colour (juce::jlimit (0.0f, 1.0f, -std::log10 (0.75f) * 20.0f / 6.0f) * 36.0f - 36.0f), "6.0 dB" },
        { "clip drive beyond 6 dB", &VantrelEditor::analogClipToneKnob, "analogClipTone", 6.0f,
          [&] { p.clipMeter[0] = 0.5f; }, colour (juce::jmin (sixDb, 1.0f) * 36.0f - 36.0f), "6.0 dB" },
        { "a position knob at half", &VantrelEditor::tubeDriveKnob, "tubeDrive", 50.0f, {}, colour (-18.0f), "50.0 %" },
        { "a resonance knob", &VantrelEditor::hpfResonanceKnob, "hpfResonance", 25.0f, {}, colour (-27.0f), "25.0 %" },
        { "a position knob at its end", &VantrelEditor::transToleranceKnob, "transTolerance", 100.0f, {}, colour (0.0f), "100.0 %" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& knob = e.*(c.knob);
        setQuietly (c.parameter, c.value);
        if (c.meters)
            c.meters();
        enter (e, knob);
        tick();
        EXPECT_EQ (e.hoveredKnob, &knob);
        EXPECT_EQ (e.hoverValueLabel.getText(), c.text);
        EXPECT_EQ (textColourOf (e.hoverValueLabel), c.expected);

        // Over the knob's caption: at least 70 x 18 units, centred, 8 units below the knob.
        const auto k = knob.getBounds();
        const auto r = e.hoverValueLabel.getBounds();
        EXPECT_GE (r.getWidth(), 70);
        EXPECT_EQ (r, juce::Rectangle<int> (k.getX() + k.getWidth() / 2 - r.getWidth() / 2, k.getBottom() + 8, r.getWidth(), 18));
        p.inputMeterRms[0] = p.inputMeterRms[1] = p.outputMeterRms[0] = p.outputMeterRms[1] = 0.0f;
    }

    // The read-out fades in by a tenth per tick and out again after the mouse left.
    leave (e, e.transToleranceKnob, { -4.0f, -4.0f });
    EXPECT_EQ (e.hoveredKnob, nullptr);
    e.hoverValueAlpha = 0.0f;
    enter (e, e.hpfResonanceKnob);
    tick (3);
    EXPECT_NEAR (e.hoverValueAlpha, 0.3f, 1.0e-5f);
    EXPECT_TRUE (e.hoverValueLabel.isVisible());
    tick (7);
    EXPECT_EQ (e.hoverValueAlpha, 1.0f);

    // From the knob onto its own read-out: kept; from the read-out to outside the knob: gone.
    const auto onLabel = e.hoverValueLabel.getBounds().getCentre();
    leave (e, e.hpfResonanceKnob, e.hpfResonanceKnob.getLocalPoint (&e, onLabel).toFloat());
    enter (e, e.hoverValueLabel);
    EXPECT_EQ (e.hoveredKnob, &e.hpfResonanceKnob);
    leave (e, e.hoverValueLabel, { -200.0f, 40.0f });
    EXPECT_EQ (e.hoveredKnob, nullptr);
    for (int t = 1; t <= 10; ++t)
        tick();
    EXPECT_FALSE (e.hoverValueLabel.isVisible());

    // "Value Edit" on: the read-out still goes with the mouse; it stays only while the mouse
    // is on the knob or on the read-out itself (where a double click edits the value).
    p.showValues = true;
    enter (e, e.lpfResonanceKnob);
    tick();
    const auto onLpfLabel = e.hoverValueLabel.getBounds().getCentre();
    leave (e, e.lpfResonanceKnob, e.lpfResonanceKnob.getLocalPoint (&e, onLpfLabel).toFloat());
    enter (e, e.hoverValueLabel);
    EXPECT_EQ (e.hoveredKnob, &e.lpfResonanceKnob);
    leave (e, e.hoverValueLabel, { -200.0f, 40.0f });
    EXPECT_EQ (e.hoveredKnob, nullptr);
    enter (e, e.inputTrimKnob);
    EXPECT_EQ (e.hoveredKnob, &e.inputTrimKnob);
    leave (e, e.inputTrimKnob, { -4.0f, -4.0f });
    EXPECT_EQ (e.hoveredKnob, nullptr);
}
