// The window as its constructor leaves it: every control bound to its parameter both ways,
// the start texts, visible and hidden sets, style properties, the state taken from the
// processor, the raw value cache and the knob repaint hooks.

#include "EditorTestSupport.h"

#include "ui/HelpTexts.h"
#include "ui/ThemePalette.h"

#include <functional>

using namespace editortest;

namespace
{
/** How one control shows its parameter and how the user moves it. */
struct Binding
{
    const char* parameterId;
    float first, second; // two plain values the control can show apart
    // Returns what the control displays in the parameter's plain units: a slider value, 1 or 0 for
    // a button, or the selected index for a switch or list.
    std::function<float (VantrelEditor&)> shown;
    std::function<void (VantrelEditor&, float)> move; // empty: the control has no way back (yet)
};

// The control is named by a pointer to member, so a binding can be built before a window exists
// and applied to whichever one is passed in. The synchronous notification runs the slider's
// listeners inside setValue, so the parameter can be read right after the move.
Binding knob (const char* id, juce::Slider VantrelEditor::*member, float a, float b)
{
    return { id, a, b, [member] (VantrelEditor& e) { return (float) (e.*member).getValue(); },
             [member] (VantrelEditor& e, float v) { (e.*member).setValue (v, juce::sendNotificationSync); } };
}

// The toggle state stands for 1 or 0, and a move turns the button on for values above 0.5. As with
// the knobs, the notification is synchronous, so the listeners have run by the time move returns.
Binding button (const char* id, juce::TextButton VantrelEditor::*member)
{
    return { id, 1.0f, 0.0f, [member] (VantrelEditor& e) { return (e.*member).getToggleState() ? 1.0f : 0.0f; },
             [member] (VantrelEditor& e, float v) { (e.*member).setToggleState (v > 0.5f, juce::sendNotificationSync); } };
}

/** A two-position switch: a real click anywhere on it flips its parameter. */
Binding toggle (const char* id, SlideToggle VantrelEditor::*member)
{
    // The index of the switch is compared with the parameter directly, which works because both
    // positions have the numbers 0 and 1.
    return { id, 1.0f, 0.0f, [member] (VantrelEditor& e) { return (float) (e.*member).selectedIndex; },
             [member] (VantrelEditor& e, float v) {
                 auto& t = e.*member;
                 // A click flips the switch whatever it shows, so clicking when it already stands
                 // at v would move it away from the wanted value.
                 if ((float) t.selectedIndex != v)
                     t.mouseDown (mouseEventAt (t, { 3.0f, 3.0f }));
             } };
}

// A new row needs two different values that its parameter can hold to within 0.001, because the
// test compares what the control shows with the value that was set. The order of the rows carries
// no meaning for the test, which returns each parameter to its default before going on.
std::vector<Binding> allBindings()
{
    using E = VantrelEditor;
    return {
        knob ("inputTrim", &E::inputTrimKnob, -12.5f, 7.0f),
        knob ("tubeDrive", &E::tubeDriveKnob, 12.0f, 88.0f),
        knob ("transTolerance", &E::transToleranceKnob, 20.0f, 70.0f),
        knob ("lpfResonance", &E::lpfResonanceKnob, 10.0f, 90.0f),
        knob ("hpfResonance", &E::hpfResonanceKnob, 33.0f, 66.0f),
        knob ("hysteresis", &E::hysteresisKnob, 1.0f, 9.0f),
        knob ("outputTrim", &E::outputTrimKnob, -3.5f, 12.0f),
        knob ("hysteresisBloom", &E::hysteresisBloomKnob, 2.0f, 8.0f),
        knob ("analogExpansion", &E::analogExpansionKnob, 5.0f, 95.0f),
        knob ("analogClipTone", &E::analogClipToneKnob, 3.0f, 20.0f),
        knob ("analogClipChar", &E::analogClipCharKnob, 1.5f, 9.5f),
        knob ("clipSymmetry", &E::clipSymmetryKnob, 25.0f, 75.0f),
        knob ("amplitudeLfo", &E::amplitudeLfoKnob, 4.0f, 7.0f),
        knob ("lowShelfGain", &E::lowShelfGainKnob, -4.0f, 5.5f),
        knob ("highShelfGain", &E::highShelfGainKnob, 3.0f, -2.5f),
        knob ("analogClipCeil", &E::analogClipCeilSlider, 40.0f, 80.0f),
        knob ("dryWet", &E::dryWetSlider, 30.0f, 60.0f),

        button ("unityMode", &E::unityModeButton),
        button ("compensateGain", &E::compensateGainButton),
        button ("invertPolarity", &E::invertPolarityButton),
        button ("loudnessMatch", &E::loudnessMatchButton),
        button ("deltaMonitor", &E::deltaMonitorButton),
        button ("clipPostOutput", &E::clipPostOutputButton),
        button ("bypass", &E::bypassButton),
        button ("bypassLinked", &E::bypassLinkedButton),
        button ("lpfBypass", &E::lpfBypassButton),
        button ("hpfBypass", &E::hpfBypassButton),
        button ("tubeBypass", &E::tubeBypassButton),
        button ("transBypass", &E::transBypassButton),
        button ("expansionBypass", &E::expansionBypassButton),
        button ("clipBypass", &E::clipBypassButton),
        button ("hysteresisBypass", &E::hysteresisBypassButton),
        button ("lowShelfBypass", &E::lowShelfBypassButton),
        button ("highShelfBypass", &E::highShelfBypassButton),
        button ("tubeLink", &E::tubeLinkButton),
        button ("transLink", &E::transLinkButton),
        button ("expansionLink", &E::expansionLinkButton),
        button ("filterLink", &E::filterLinkButton),
        button ("lpfLink", &E::lpfLinkButton),
        button ("clipLink", &E::clipLinkButton),
        button ("lowShelfLink", &E::lowShelfLinkButton),
        button ("highShelfLink", &E::highShelfLinkButton),

        toggle ("analogExpansionMS", &E::analogExpansionMSToggle),
        toggle ("hpfTight", &E::hpfTightToggle),
        toggle ("clipperPos", &E::clipperPosToggle),
        toggle ("transPattern", &E::transPatternToggle),
        toggle ("lowShelfPreTrans", &E::lowShelfPreTransToggle),
        toggle ("highShelfPreTrans", &E::highShelfPreTransToggle),

        { "lpfScale", 2.0f, 1.0f, [] (E& e) { return (float) e.lpfScaleBox.getSelectedItemIndex(); },
          [] (E& e, float v) { e.lpfScaleBox.setSelectedItemIndex ((int) v, juce::sendNotificationSync); } },
        // The model selector and the oversampling button follow their parameters on the
        // refresh tick; their clicks are the mouse handling's.
        { "modelMode", 2.0f, 1.0f, [] (E& e) { return (float) e.modelModeToggle.selectedIndex; }, {} },
        { "oversample", 2.0f, 0.0f, [] (E& e) { return (float) juce::StringArray { "1x", "2x", "4x" }.indexOf (e.oversampleButton.getButtonText()); }, {} },
    };
}

// Each binding is driven from the parameter side with both values, then from the control side, and
// is then set back. The GPU switch is handled apart because its binding depends on the device.
TEST_F (EditorWindowTest, EveryControlFollowsItsParameterAndMovesIt)
{
    // Controls of bypassed sections (the tube and shelves at the defaults) stay usable.
    processor->editWhileBypassed = true;
    editor = openEditor (*processor);
    ASSERT_NE (editor, nullptr);

    for (const auto& b : allBindings())
    {
        // Two values are needed: a control stuck at its start position could match one of them by
        // chance, but not both.
        for (float value : { b.first, b.second })
        {
            setPlain (*processor, b.parameterId, value);
            // The tick is called by hand, so the test need not wait for a timer. The model
            // selector and the oversampling button show a new value only after it.
            editor->timerCallback();
            EXPECT_NEAR (b.shown (*editor), value, 1.0e-3) << b.parameterId << " shows the parameter at " << value;
        }
        if (b.move)
        {
            // The parameter stands at the second value here, so going to the first is a real
            // change: tubeDrive goes from 88 to 12, and a switch from 0 to 1, which takes one
            // click.
            b.move (*editor, b.first);
            editor->timerCallback();
            EXPECT_NEAR (plainValue (*processor, b.parameterId), b.first, 1.0e-3) << b.parameterId << " moved by its control";
            // The control is read again after a tick, so one that passes its value on but then
            // jumps back is caught too.
            EXPECT_NEAR (b.shown (*editor), b.first, 1.0e-3) << b.parameterId << " after the move";
        }
        // Puts the parameter back so that a bypass or link switched on by one row does not affect
        // the next. getDefaultValue is already in the 0 to 1 scale that setValueNotifyingHost
        // expects, so there is no conversion as there is for plain values.
        auto* p = processor->apvts.getParameter (b.parameterId);
        p->setValueNotifyingHost (p->getDefaultValue());
    }

    // With a device the GPU switch is bound like the others; without one it has no binding.
    if (editor->gpuButtonShown)
    {
        // Built here and not in the table, since moving a switch without an attachment would not
        // reach the parameter. The parameter turns the switch on first, then the switch turns the
        // parameter off, which covers both directions.
        const auto gpu = button ("gpuProcessing", &VantrelEditor::gpuProcessingButton);
        setPlain (*processor, "gpuProcessing", 1.0f);
        EXPECT_TRUE (editor->gpuProcessingButton.getToggleState());
        gpu.move (*editor, 0.0f);
        EXPECT_EQ (plainValue (*processor, "gpuProcessing"), 0.0f);
    }
    else
        EXPECT_EQ (editor->gpuProcessingAttachment, nullptr);
}

TEST_F (EditorWindowTest, StartTextsVisibilityAndStyleAtTheDefaults)
{
    // The texts below are those from before the first tick; once a tick has run, the oversampling
    // button is no longer blank.
    editor = openEditor (*processor, false);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    const std::pair<juce::Label*, const char*> labels[] = {
        { &e.inLabel, "IN" },
        { &e.outLabel, "OUT" },
        { &e.rmsInLabel, "RMS IN" },
        { &e.rmsOutLabel, "RMS OUT" },
        { &e.inLeftDbLabel, "-inf dB" },
        { &e.inRightDbLabel, "-inf dB" },
        { &e.outLeftDbLabel, "-inf dB" },
        { &e.outRightDbLabel, "-inf dB" },
        { &e.inPeakLabel, "-inf dB" },
        { &e.outPeakLabel, "-inf dB" },
        { &e.titleLabel, "Tarvo Vantrel - Brenmoor" },
        { &e.footerCeilingLabel, "Ceiling" },
        { &e.footerCeilingValueLabel, "0.0 dB" },
        { &e.footerGrValueLabel, "" },
        { &e.footerDryWetLabel, "Dry/Wet" },
        { &e.footerDryWetValueLabel, "100 %" },
        { &e.cpuLabel, "CPU" },
        { &e.cpuValueLabel, "" },
        { &e.amplitudeLfoLabel, "Fluctuation" },
        { &e.transToleranceLabel, "Transformer Tolerance" },
        { &e.hysteresisLabel, "Core Hysteresis" },
        { &e.analogClipToneLabel, "Clip Drive" },
    };
    for (const auto& [label, text] : labels)
        EXPECT_EQ (label->getText(), juce::String (juce::CharPointer_UTF8 (text))) << text;

    // The escapes are UTF-8 bytes: "\xce\x94" is the Greek capital delta and "\xe2\x96\xbc" a
    // triangle pointing down. The space before "Delta" also ends the escape; with the D directly
    // behind it, the compiler would read D as one more hex digit.
    const std::pair<juce::TextButton*, const char*> buttons[] = {
        { &e.clipPostOutputButton, "CLIP > OUT" },
        { &e.copyABButton, "A > B" },
        { &e.helpButton, "?" },
        { &e.deltaMonitorButton, "\xce\x94 Delta" },
        { &e.row2Button, "\xe2\x96\xbc" },
        { &e.hystSubLPFButton, "Sub LPF" },
        { &e.loudnessMatchButton, "AUTO LEVEL" },
        { &e.bypassLinkedButton, "Bypass Linked" },
        { &e.tubeLinkButton, "Link" },
        { &e.bypassButton, "" },
        { &e.invertPolarityButton, "" },
        { &e.oversampleButton, "" }, // written by the first tick
    };
    // The bytes go through CharPointer_UTF8 because a juce::String made from a plain char pointer
    // expects ASCII, and the delta and the triangle would not compare equal.
    for (const auto& [b, text] : buttons)
        EXPECT_EQ (b->getButtonText(), juce::String (juce::CharPointer_UTF8 (text))) << text;

    // The component name is separate from the label beside the knob: this one is named "Amplitude"
    // while its label reads "Fluctuation".
    EXPECT_EQ (e.amplitudeLfoKnob.getName(), "Amplitude");
    EXPECT_EQ (e.transToleranceKnob.getName(), "Transformer Tolerance");
    EXPECT_EQ (e.presetBox.getTextWhenNothingSelected(), "Presets");
    // getItemText takes a position counted from 0, not an item ID; IDs in a juce::ComboBox cannot
    // be 0.
    EXPECT_EQ (e.lpfScaleBox.getItemText (0), "18.98kHz");
    EXPECT_EQ (e.tubeLinkButton.getTooltip(), "Link to Master Bypass");

    // Shown and hidden with the second row collapsed; every one is a child of the window.
    const std::tuple<const char*, juce::Component*, bool> visibility[] = {
        { "inputTrimKnob", &e.inputTrimKnob, true },
        { "highShelfGainLabel", &e.highShelfGainLabel, true },
        { "lpfScaleBox", &e.lpfScaleBox, true },
        { "tubeBypassButton", &e.tubeBypassButton, true },
        { "tubeLinkButton", &e.tubeLinkButton, true },
        { "footerGrBar", &e.footerGrBar, true },
        { "cpuBar", &e.cpuBar, true },
        { "peakMeterArea", &e.peakMeterArea, true },
        { "rmsMeter", &e.rmsMeter, true },
        { "row2Button", &e.row2Button, true },
        { "presetBox", &e.presetBox, true },
        { "modelModeToggle", &e.modelModeToggle, true },
        { "homeButton", &e.homeButton, true },
        { "expansionBypassButton", &e.expansionBypassButton, false },
        { "hysteresisBypassButton", &e.hysteresisBypassButton, false },
        { "expansionLinkButton", &e.expansionLinkButton, false },
        { "hoverValueLabel", &e.hoverValueLabel, false },
        { "helpLabel", &e.helpLabel, false },
        { "settingsPanel", &e.settingsPanel, false },
        { "presetPanel", &e.presetPanel, false },
        { "lpfScalePanel", &e.lpfScalePanel, false },
        { "analogExpansionKnob", &e.analogExpansionKnob, false },
        { "amplitudeLfoLabel", &e.amplitudeLfoLabel, false },
        { "hysteresisBloomKnob", &e.hysteresisBloomKnob, false },
        { "clipSymmetryLabel", &e.clipSymmetryLabel, false },
        { "eqResponseOverlay", &e.eqResponseOverlay, false },
        { "clipCharOverlay", &e.clipCharOverlay, false },
    };
    for (const auto& [name, c, visible] : visibility)
    {
        // isVisible gives the component's own flag, whatever its parents do. The parent is checked
        // as well, because a control that was hidden on purpose and one that was not added to the
        // window would both report false.
        EXPECT_EQ (c->isVisible(), visible) << name;
        EXPECT_EQ (c->getParentComponent(), &e) << name;
    }
    for (auto* hidden : { (juce::Component*) &e.dryWetSlider, (juce::Component*) &e.analogClipCeilSlider })
    {
        EXPECT_FALSE (hidden->isVisible());
        // These two sliders have no parent at all, yet they are still bound to their parameters,
        // as the knob rows for dryWet and analogClipCeil in the binding table show.
        EXPECT_EQ (hidden->getParentComponent(), nullptr);
    }

    // Switch states at the parameter defaults: the tube and shelf bypasses on, nothing else.
    for (auto* on : { &e.tubeBypassButton, &e.lowShelfBypassButton, &e.highShelfBypassButton })
        EXPECT_TRUE (on->getToggleState());
    for (auto* off : { &e.transBypassButton, &e.clipBypassButton, &e.lpfBypassButton, &e.hpfBypassButton,
                       &e.bypassButton, &e.unityModeButton, &e.clipPostOutputButton, &e.tubeLinkButton })
        EXPECT_FALSE (off->getToggleState());
    EXPECT_EQ (e.analogExpansionMSToggle.selectedIndex, 1);
    // Models 1, 5 and 6 all give index 1, so the index alone does not tell which one is set. The
    // remembered model checked next rules out 5.
    EXPECT_EQ (e.modelModeToggle.selectedIndex, 1); // "Hybrid-" is in the Hybrid family
    EXPECT_EQ (e.lastHybridModel, 6);

    // Style properties the look-and-feel reads, as ARGB numbers in 64-bit integers.
    const std::tuple<juce::Component*, const char*, juce::int64> properties[] = {
        { &e.tubeBypassButton, "outlineColour", 0x594fc3f7 },
        { &e.tubeLinkButton, "outlineColour", 0x594fc3f7 },
        { &e.bypassButton, "fillColour", 0xff1a1c24 },
        { &e.invertPolarityButton, "fillColour", 0xff1a1c24 },
        { &e.hystSubLPFButton, "fillColour", 0xff1a1c24 },
        { &e.row2Button, "outlineColour", 0xff2a2c36 },
        { &e.presetSaveButton, "fillColour", 0xff1a1c24 },
    };
    // The numbers are compared as 64-bit because an opaque colour does not fit a signed 32-bit
    // int: 0xff1a1c24 is 4279901220, above 2147483647. A missing property reads as 0 and therefore
    // fails here.
    for (const auto& [c, key, argb] : properties)
        EXPECT_EQ ((juce::int64) c->getProperties()[key], argb) << key;
    // Asks for the key itself, since reading an absent property would give 0 and look like a
    // stored zero.
    EXPECT_FALSE (e.hysteresisBypassButton.getProperties().contains ("outlineColour"));

    // Type 2 belongs to the two trims and the two shelf gains, the same four knobs that the
    // binding table also moves to negative values. The other knobs listed here have type 1.
    const std::pair<juce::Slider*, int> types[] = { { &e.inputTrimKnob, 2 },     { &e.outputTrimKnob, 2 },
                                                    { &e.lowShelfGainKnob, 2 },  { &e.highShelfGainKnob, 2 },
                                                    { &e.tubeDriveKnob, 1 },     { &e.amplitudeLfoKnob, 1 },
                                                    { &e.hysteresisBloomKnob, 1 }, { &e.analogClipToneKnob, 1 } };
    for (const auto& [k, type] : types)
        EXPECT_EQ ((int) k->getProperties()["knobType"], type) << k->getName();
    EXPECT_FALSE (e.dryWetSlider.getProperties().contains ("knobType"));

    // A few colours of the recipes.
    const std::tuple<juce::Component*, int, juce::uint32> colours[] = {
        { &e.tubeBypassButton, juce::TextButton::buttonOnColourId, 0xffff6060 },
        { &e.unityModeButton, juce::TextButton::buttonOnColourId, 0xff4fc3f7 },
        { &e.bypassLinkedButton, juce::TextButton::textColourOnId, 0xffff6060 },
        { &e.homeButton, juce::TextButton::textColourOffId, 0xff4fc3f7 },
        { &e.presetBox, juce::ComboBox::outlineColourId, 0x594fc3f7 },
        { &e.lpfScaleBox, juce::ComboBox::backgroundColourId, 0xff1a1d21 },
        { &e.inLabel, juce::Label::textColourId, 0x99ddddee },
        { &e.hoverValueLabel, juce::Label::backgroundColourId, 0xe8101020 },
    };
    // findColour falls back to the look-and-feel when the component has no colour of its own, so
    // this checks the colour that drawing would get, wherever it was set.
    for (const auto& [c, id, argb] : colours)
        EXPECT_EQ (c->findColour (id).getARGB(), argb) << std::hex << id;

    // Clicks on the preset box and the footer read-outs reach the window itself.
    for (juce::Component* c : { (juce::Component*) &e.presetBox, (juce::Component*) &e.footerDryWetValueLabel,
                                (juce::Component*) &e.helpLabel, (juce::Component*) &e.lpfScaleBox })
    {
        // Both flags start as true and are overwritten by the call, so the check below can pass
        // only if the component really reports false. The flag for child components is fetched
        // because the call needs it, but is not checked.
        bool self = true, children = true;
        c->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
    }
}

// Each case writes the state into the processor, opens a new window and compares it with that
// state. No tick is called in between, so the values have to come from opening the window.
TEST_F (EditorWindowTest, OpensFromTheProcessorsWindowState)
{
    struct Case
    {
        bool row2, slotB, help, clipPostOutput;
        float model;
    };
    // The four rows cover each pairing of row2 and slotB, so those two are enough to name a case
    // in the messages. Help changes along with row2, and clipPostOutput along with slotB. Models
    // 6, 3, 0 and 5 reach all three positions of the selector.
    const Case cases[] = { { false, false, false, false, 6.0f }, { true, true, true, true, 3.0f },
                           { true, false, true, false, 0.0f },  { false, true, false, true, 5.0f } };
    for (const auto& c : cases)
    {
        // The state has to be in place before the window is opened, because it is the opening that
        // reads it.
        processor->row2Expanded = c.row2;
        processor->abSlotBActive = c.slotB;
        processor->helpMode = c.help;
        setPlain (*processor, "clipPostOutput", c.clipPostOutput ? 1.0f : 0.0f);
        setPlain (*processor, "modelMode", c.model);
        editor = openEditor (*processor, false);
        auto& e = *editor;
        const auto where = "row2 " + std::to_string (c.row2) + " slotB " + std::to_string (c.slotB);

        // The triangle points up while the second row is open and down while it is collapsed.
        EXPECT_EQ (e.row2Button.getButtonText(), juce::String (juce::CharPointer_UTF8 (c.row2 ? "\xe2\x96\xb2" : "\xe2\x96\xbc"))) << where;
        EXPECT_EQ (e.eqResponseOverlay.isVisible(), c.row2) << where;
        EXPECT_EQ (e.clipCharOverlay.isVisible(), c.row2) << where;
        EXPECT_EQ (e.hysteresisKnob.isVisible(), c.row2) << where;
        // The second row adds 260 pixels to the height, from 590 to 850.
        EXPECT_EQ (e.getHeight(), c.row2 ? 850 : 590) << where;

        // The slot switch stands on the current slot at once, without animation.
        EXPECT_EQ (e.abSlotToggle.selectedIndex, c.slotB ? 1 : 0) << where;
        // An exact comparison is right here: the position must have been placed on 0 or 1, and a
        // switch still sliding would stand somewhere between.
        EXPECT_EQ (e.abSlotToggle.animPos, c.slotB ? 1.0f : 0.0f) << where;
        // The text gives the direction of the copy, from the current slot to the other one.
        EXPECT_EQ (e.copyABButton.getButtonText(), c.slotB ? "B > A" : "A > B") << where;

        EXPECT_EQ (e.helpButton.getToggleState(), c.help) << where;
        EXPECT_EQ (e.timerCache.helpModeOn, c.help) << where;
        EXPECT_EQ (e.clipPostOutputButton.getButtonText(), c.clipPostOutput ? "OUT > CLIP" : "CLIP > OUT") << where;

        const int m = (int) c.model;
        // Models 5 and 6 share position 1, and the rest are capped at 2. Model 3 gives jmin (3, 2)
        // = 2, model 0 gives 0 and model 5 gives 1.
        EXPECT_EQ (e.modelModeToggle.selectedIndex, (m == 5 || m == 6) ? 1 : juce::jmin (m, 2)) << where;
        EXPECT_EQ (e.modelModeToggle.animPos, (float) e.modelModeToggle.selectedIndex) << where;
        // Models 2 to 4 are remembered as they are and anything else leaves 2: model 3 gives 3,
        // model 6 gives 2.
        EXPECT_EQ (e.lastProModel, (m >= 2 && m <= 4) ? m : 2) << where;
        // The same idea for 5 and 6, with 6 as the fallback: model 5 gives 5, while 3 and 0 give
        // 6.
        EXPECT_EQ (e.lastHybridModel, (m == 5 || m == 6) ? m : 6) << where;
        // e refers to the window closed here, so nothing may use it after this line. The processor
        // stays and takes the state of the next case.
        closeEditor (*processor, editor);
    }
}

TEST_F (EditorWindowTest, RawValueCacheIsCompleteAndANullEntryIsSkipped)
{
    // Values are set before the window opens, so the checks below see a cache and knobs that start
    // from something other than the defaults.
    setPlain (*processor, "tubeDrive", 70.0f);
    setPlain (*processor, "transPattern", 1.0f);
    editor = openEditor (*processor);

    // Every one of the 23 values the tick reads exists in the parameter layout.
    for (size_t i = 0; i < editor->rawParams.size(); ++i)
        EXPECT_NE (editor->rawParams[i], nullptr) << VantrelEditor::rawParamIds[i];
    // The constant is an index into the same array that rawParamIds describes. Reading back the 1
    // set above shows that the two agree at this entry; inserting an id in one place only would
    // shift the entries behind it.
    EXPECT_EQ (editor->rawValue (VantrelEditor::rawTransPattern), 1.0f);

    // Opening with non-default values marks no knob for repainting.
    EXPECT_EQ (editor->knobDirtyMask, 0u);

    // A value the tree would lack is read as its fallback and the tick carries on.
    for (auto& p : editor->rawParams)
        p = nullptr;
    // Only the window's cached pointers were cleared; the parameters are still in the tree. The
    // second argument is what a null entry returns.
    EXPECT_EQ (editor->rawValue (VantrelEditor::rawOversample, 1.0f), 1.0f);
    for (int tick = 0; tick < 3; ++tick)
        editor->timerCallback();
    // Order 1 is the second of "1x", "2x" and "4x", which agrees with a fallback of 1 for the
    // oversampling.
    EXPECT_EQ (editor->oversampleButton.getButtonText(), "2x");
}

// The bit of a knob is its position among the knob rows of the binding table, counted from 0:
// tubeDrive is 1, hysteresisBloom 7 and highShelfGain 14. Moving a knob to another bit means
// changing the numbers here.
TEST_F (EditorWindowTest, KnobChangesMarkTheirBitUntilTheNextTick)
{
    editor = openEditor (*processor);
    auto& e = *editor;

    // Host automation of two knobs between two ticks: both bits, nothing else.
    for (int i = 0; i < 10; ++i)
        setPlain (*processor, "tubeDrive", 10.0f + (float) i);
    setPlain (*processor, "highShelfGain", 2.0f);
    // Ten changes of one knob set the same bit again and again, so the mask is just 2 + 16384 =
    // 16386. It has to be read before a tick, which clears it.
    EXPECT_EQ (e.knobDirtyMask, (1u << 1) | (1u << 14));

    // The hidden sliders have no hook.
    setPlain (*processor, "dryWet", 40.0f);
    setPlain (*processor, "analogClipCeil", 40.0f);
    // The whole mask is compared, so a bit set by either of the two sliders would show up here.
    EXPECT_EQ (e.knobDirtyMask, (1u << 1) | (1u << 14));

    // A second-row knob still marks its bit while hidden.
    setPlain (*processor, "hysteresisBloom", 3.0f);
    // Only bit 7 is looked at, since the two bits from before are still set.
    EXPECT_EQ (e.knobDirtyMask & (1u << 7), 1u << 7);

    // One tick clears all three bits, including the one of the knob that is hidden.
    e.timerCallback();
    EXPECT_EQ (e.knobDirtyMask, 0u);
}
TEST_F (EditorWindowTest, HelpMapsHoldTheTextsAndListenedControlsReachTheWindow)
{
    auto& e = *open (100, true, true);
    const auto& table = HelpTexts::get();

    // The knob map and the component map hold the texts themselves; with the four footer
    // keys that the mouse handling attaches later, they use every key of the table.
    EXPECT_EQ (e.sliderHelpKeys.size(), 15u);
    EXPECT_EQ (e.componentHelpKeys.size(), 35u);
    // Three components share the "peakMeter" text, so the 35 entries hold 33 different keys. With
    // 15 knobs and the 4 footer keys that makes 15 + 35 - 2 + 4 = 52, and a text added to the
    // table without a control makes this fail.
    EXPECT_EQ (e.sliderHelpKeys.size() + e.componentHelpKeys.size() - 2 + 4, table.size()); // "peakMeter" thrice
    const std::pair<juce::Slider*, const char*> knobs[] = { { &e.tubeDriveKnob, "tubeDrive" },
                                                            { &e.amplitudeLfoKnob, "amplitudeLfo" },
                                                            { &e.highShelfGainKnob, "highShelfGain" } };
    // at throws when the control or the key is missing, so a lost entry fails the test, where
    // operator[] on a map would insert an empty one.
    for (const auto& [k, key] : knobs)
        EXPECT_EQ (e.sliderHelpKeys.at (k), table.at (key)) << key;
    const std::pair<juce::Component*, const char*> components[] = {
        { &e.inPeakLabel, "peakMeter" },   { &e.outPeakLabel, "peakMeter" }, { &e.peakMeterArea, "peakMeter" },
        { &e.presetBox, "factoryPreset" }, { &e.bypassButton, "masterBypass" }, { &e.lpfScaleBox, "lpfScale" },
        { &e.abSlotToggle, "presetAB" },   { &e.eqResponseOverlay, "eqResponse" },
    };
    for (const auto& [c, key] : components)
        EXPECT_EQ (e.componentHelpKeys.at (c), table.at (key)) << key;
    EXPECT_EQ (e.componentHelpKeys.count (&e.tubeBypassButton), 0u);

    // A mouse move over a listened control reaches the window exactly once (also for one
    // registered twice); over a control the window does not listen to, not at all.
    auto* peer = e.getPeer();
    // The moves below are sent through the peer, which exists only while the window is on the
    // desktop. Without one there is nothing to send them to, so the test stops.
    ASSERT_NE (peer, nullptr);
    const auto moveOver = [&] (juce::Component& c) {
        // Turns the centre of the control from screen to peer coordinates: a centre at (300, 200)
        // with the peer at (100, 50) becomes (200, 150). The control must be showing and not
        // covered at that point, because the position decides which component gets the event.
        const auto p = (c.getScreenBounds().getCentre() - peer->getBounds().getPosition()).toFloat();
        // The counter keeps running over all the moves, so only the difference made by this one is
        // returned.
        const int before = e.mouseEventCount;
        // Empty modifier keys mean that no button is held, which makes this a move and not a drag
        // or a click.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
        return e.mouseEventCount - before;
    };
    // The preset box and the footer read-out take no clicks themselves, so a move over them lands
    // on the window behind and must still count once, not twice. The four rows expecting 0 are
    // controls that the window does not listen to.
    const std::tuple<const char*, juce::Component*, int> moves[] = {
        { "tubeDriveKnob", &e.tubeDriveKnob, 1 },
        { "hysteresisBloomKnob", &e.hysteresisBloomKnob, 1 },
        { "modelModeToggle", &e.modelModeToggle, 1 },
        { "hystSubLPFButton (registered twice)", &e.hystSubLPFButton, 1 },
        { "oversampleButton", &e.oversampleButton, 1 },
        { "titleLabel", &e.titleLabel, 1 },
        { "inPeakLabel", &e.inPeakLabel, 1 },
        { "peakMeterArea", &e.peakMeterArea, 1 },
        { "lowShelfPreTransToggle", &e.lowShelfPreTransToggle, 1 },
        { "presetBox (takes no clicks)", &e.presetBox, 1 },
        { "footerDryWetValueLabel (takes no clicks)", &e.footerDryWetValueLabel, 1 },
        { "undoButton", &e.undoButton, 1 },
        { "tubeBypassButton", &e.tubeBypassButton, 0 },
        { "tubeLinkButton", &e.tubeLinkButton, 0 },
        { "tubeDriveLabel", &e.tubeDriveLabel, 0 },
        { "cpuLabel", &e.cpuLabel, 0 },
    };
    for (const auto& [name, c, expected] : moves)
        EXPECT_EQ (moveOver (*c), expected) << name;
}
} // namespace
