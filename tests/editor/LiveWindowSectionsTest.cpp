// Which controls act on the sound: the section enable state after a refresh tick (enabled,
// dimmed while "Edit While Bypassed" is on, caption alpha), switches that must never lock
// themselves, the clip order's caption, the Bypass button colours and the knob mute click.

#include "LiveWindowSupport.h"

#include "ui/ThemePalette.h"
#include "ui/VisuallyOff.h"

#include <set>

using namespace editortest;

namespace
{
/** One control of the section table: how to reach it, its caption (if it has one) and whether
    the tick sets it directly (never dimmed: "A > B" and the clip order switch). */
struct Control
{
    const char* name;
    juce::Component& (*get) (VantrelEditor&);
    juce::Label* (*caption) (VantrelEditor&);
    bool direct;
};

#define CONTROL(member) { #member, [] (VantrelEditor& e) -> juce::Component& { return e.member; }, nullptr, false }
#define KNOB(member, label) { #member, [] (VantrelEditor& e) -> juce::Component& { return e.member; }, \
                              [] (VantrelEditor& e) -> juce::Label* { return &e.label; }, false }
#define DIRECT(member) { #member, [] (VantrelEditor& e) -> juce::Component& { return e.member; }, nullptr, true }

const Control controls[] = {
    DIRECT (copyABButton),
    KNOB (inputTrimKnob, inputTrimLabel),
    CONTROL (unityModeButton),
    CONTROL (compensateGainButton),
    CONTROL (invertPolarityButton),
    KNOB (outputTrimKnob, outputTrimLabel),
    CONTROL (dryWetSlider),
    CONTROL (loudnessMatchButton),
    CONTROL (deltaMonitorButton),
    KNOB (tubeDriveKnob, tubeDriveLabel),
    KNOB (amplitudeLfoKnob, amplitudeLfoLabel),
    KNOB (transToleranceKnob, transToleranceLabel),
    CONTROL (hysteresisBypassButton),
    CONTROL (transPatternToggle),
    KNOB (analogClipCharKnob, analogClipCharLabel),
    CONTROL (analogClipCeilSlider),
    KNOB (analogClipToneKnob, analogClipToneLabel),
    KNOB (clipSymmetryKnob, clipSymmetryLabel),
    DIRECT (clipPostOutputButton),
    CONTROL (clipperPosToggle),
    KNOB (hysteresisKnob, hysteresisLabel),
    KNOB (hysteresisBloomKnob, hysteresisBloomLabel),
    KNOB (hpfResonanceKnob, hpfResonanceLabel),
    CONTROL (hpfTightToggle),
    KNOB (lpfResonanceKnob, lpfResonanceLabel),
    CONTROL (lpfScaleBox),
    KNOB (analogExpansionKnob, analogExpansionLabel),
    CONTROL (analogExpansionMSToggle),
    KNOB (lowShelfGainKnob, lowShelfGainLabel),
    CONTROL (lowShelfPreTransToggle),
    KNOB (highShelfGainKnob, highShelfGainLabel),
    CONTROL (highShelfPreTransToggle),
};

const std::set<std::string> everythingButTheMainPair = [] {
    std::set<std::string> all;
    for (const auto& c : controls)
        all.insert (c.name);
    return all;
}();

struct Case
{
    const char* what;
    std::vector<std::pair<const char*, float>> parameters;
    std::function<void (VantrelProcessor&)> state; // editor state, mute flags, channels
    std::set<std::string> off;                     // the controls that do not act
};

std::set<std::string> without (std::set<std::string> s, std::initializer_list<const char*> keep)
{
    for (auto* k : keep)
        s.erase (k);
    return s;
}

const std::set<std::string> mainOff = without (everythingButTheMainPair, {});
const std::set<std::string> dryInMixOff { "amplitudeLfoKnob", "hysteresisKnob", "hysteresisBloomKnob" };

std::set<std::string> operator+ (std::set<std::string> a, const std::set<std::string>& b)
{
    a.insert (b.begin(), b.end());
    return a;
}
} // namespace

TEST_F (LiveWindow, SectionEnableStateAsOneTable)
{
    const Case cases[] = {
        { "every section on", {}, {}, {} },
        { "main bypass", { { "bypass", 1.0f } }, {}, mainOff },
        { "main bypass, edit while bypassed", { { "bypass", 1.0f } }, [] (VantrelProcessor& p) { p.editWhileBypassed = true; },
          // The three every-tick switches count "edit while bypassed" as acting.
          without (mainOff, { "dryWetSlider", "loudnessMatchButton", "deltaMonitorButton" }) },
        { "tube bypass", { { "tubeBypass", 1.0f } }, {},
          { "tubeDriveKnob", "amplitudeLfoKnob", "analogExpansionKnob", "analogExpansionMSToggle" } },
        { "transformer bypass", { { "transBypass", 1.0f } }, {},
          { "transToleranceKnob", "hysteresisBypassButton", "transPatternToggle", "hysteresisKnob", "hysteresisBloomKnob" } },
        { "expansion bypass", { { "expansionBypass", 1.0f } }, {}, { "analogExpansionKnob", "analogExpansionMSToggle" } },
        { "clipper bypass", { { "clipBypass", 1.0f } }, {},
          { "analogClipCharKnob", "analogClipCeilSlider", "analogClipToneKnob", "clipSymmetryKnob", "clipPostOutputButton",
            "clipperPosToggle" } },
        { "hysteresis bypass", { { "hysteresisBypass", 1.0f } }, {}, { "hysteresisKnob", "hysteresisBloomKnob" } },
        { "LPF bypass", { { "lpfBypass", 1.0f } }, {}, { "lpfResonanceKnob", "lpfScaleBox" } },
        { "HPF bypass", { { "hpfBypass", 1.0f } }, {}, { "hpfResonanceKnob", "hpfTightToggle" } },
        { "low shelf bypass", { { "lowShelfBypass", 1.0f } }, {}, { "lowShelfGainKnob", "lowShelfPreTransToggle" } },
        { "high shelf bypass", { { "highShelfBypass", 1.0f } }, {}, { "highShelfGainKnob", "highShelfPreTransToggle" } },
        { "dry/wet at 99.4", { { "dryWet", 99.4f } }, {}, dryInMixOff + std::set<std::string> { "deltaMonitorButton" } },
        { "dry/wet at 99.5", { { "dryWet", 99.5f } }, {}, { "deltaMonitorButton" } },
        { "dry/wet at 99.6", { { "dryWet", 99.6f } }, {}, {} },
        { "delta", { { "deltaMonitor", 1.0f } }, {},
          dryInMixOff + std::set<std::string> { "dryWetSlider", "loudnessMatchButton" } },
        { "clip after the output", { { "clipPostOutput", 1.0f } }, {}, { "loudnessMatchButton" } },
        { "mono input", {}, [] (VantrelProcessor& p) { p.setPlayConfigDetails (1, 2, 48000.0, 512); },
          { "analogExpansionKnob", "analogExpansionMSToggle" } },
        { "mute flags from a preset",
          {},
          [] (VantrelProcessor& p) {
              for (auto* f : { &p.muteExpansion, &p.muteLfo, &p.muteHyst, &p.muteBloom, &p.muteClipCh, &p.muteClipSym })
                  *f = true;
              p.muteFlagsChanged = true;
          },
          { "analogExpansionKnob", "amplitudeLfoKnob", "hysteresisKnob", "hysteresisBloomKnob", "analogClipCharKnob",
            "clipSymmetryKnob" } },

        // A switch whose own parameter is on can always be switched off again.
        { "delta on with the mix at 50 %", { { "deltaMonitor", 1.0f }, { "dryWet", 50.0f } }, {},
          dryInMixOff + std::set<std::string> { "dryWetSlider", "loudnessMatchButton" } },
        { "AUTO LEVEL on, then OUT > CLIP", { { "loudnessMatch", 1.0f }, { "clipPostOutput", 1.0f } }, {}, {} },
        { "AUTO LEVEL on, then Delta", { { "loudnessMatch", 1.0f }, { "deltaMonitor", 1.0f } }, {},
          dryInMixOff + std::set<std::string> { "dryWetSlider" } },
    };

    // One window for all cases: each starts from every section acting (the defaults bypass
    // the tube and both shelves), so each case is also a change from that state. The input
    // channel count is no section of its own: a new window shows it.
    openShown();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        for (auto* id : { "tubeBypass", "lowShelfBypass", "highShelfBypass" })
            setQuietly (id, 0.0f);
        processor->muteFlagsChanged = true; // the cleared mute flags, as a preset restore applies them
        tick();
        for (const auto& [id, value] : c.parameters)
            setQuietly (id, value);
        if (c.state)
            c.state (*processor);
        if (processor->getTotalNumInputChannels() < 2)
        {
            closeEditor (*processor, editor);
            openShown();
        }
        tick();
        auto& e = *editor;
        const bool ewb = processor->editWhileBypassed.load();

        EXPECT_TRUE (e.bypassButton.isEnabled());
        EXPECT_TRUE (e.bypassLinkedButton.isEnabled());
        for (const auto& control : controls)
        {
            auto& comp = control.get (e);
            const bool off = c.off.count (control.name) != 0;
            const bool dimmedProperty = comp.getProperties().getWithDefault ("visuallyDisabled", false);
            if (! off)
            {
                EXPECT_TRUE (comp.isEnabled()) << control.name;
                EXPECT_FALSE (dimmedProperty) << control.name;
                EXPECT_FALSE (isVisuallyOff (comp)) << control.name;
            }
            else if (ewb && ! control.direct)
            {
                EXPECT_TRUE (comp.isEnabled()) << control.name << " stays editable";
                EXPECT_TRUE (dimmedProperty) << control.name;
                EXPECT_TRUE (isVisuallyOff (comp)) << control.name;
            }
            else
            {
                EXPECT_FALSE (comp.isEnabled()) << control.name;
                EXPECT_TRUE (isVisuallyOff (comp)) << control.name;
            }
            if (auto* caption = control.caption != nullptr ? control.caption (e) : nullptr)
            {
                EXPECT_NEAR (caption->getAlpha(), off ? 0.75f : 1.0f, 0.01f) << control.name << " caption";
            }
        }
    }
    SetUp();
}

TEST_F (LiveWindow, ChangesApplyOnTheNextTickAndAKnobMuteAtOnce)
{
    for (auto* id : { "tubeBypass", "lowShelfBypass", "highShelfBypass" })
        setQuietly (id, 0.0f);
    auto& e = openShown();
    tick();
    ASSERT_TRUE (e.amplitudeLfoKnob.isEnabled());

    // Main bypass on and off again: the first row follows on each next tick.
    setQuietly ("bypass", 1.0f);
    tick();
    EXPECT_FALSE (e.tubeDriveKnob.isEnabled());
    EXPECT_FALSE (e.copyABButton.isEnabled());
    // "Edit While Bypassed" switched on re-applies every section: editable, dimmed.
    processor->editWhileBypassed = true;
    tick();
    EXPECT_TRUE (e.tubeDriveKnob.isEnabled());
    EXPECT_TRUE (isVisuallyOff (e.tubeDriveKnob));
    EXPECT_FALSE (e.copyABButton.isEnabled());
    processor->editWhileBypassed = false;
    setQuietly ("bypass", 0.0f);
    tick();
    EXPECT_TRUE (e.tubeDriveKnob.isEnabled());
    EXPECT_FALSE (isVisuallyOff (e.tubeDriveKnob));
    EXPECT_TRUE (e.copyABButton.isEnabled());

    // The knob's surroundings are marked for the end of the tick when its state changes.
    setQuietly ("tubeBypass", 1.0f);
    e.knobDirtyMask = 0;
    e.applySectionEnable (e.tubeDriveKnob, true, false); // what the next tick undoes
    EXPECT_EQ (e.knobDirtyMask, 0u) << "no change, no mark";
    e.applySectionEnable (e.tubeDriveKnob, false, false);
    EXPECT_EQ (e.knobDirtyMask, 1u << 1);
    setQuietly ("tubeBypass", 0.0f);
    tick();

    // A mute click disables the knob at once and the next tick keeps it so; a second click
    // gives it back. With "Edit While Bypassed" a muted knob stays editable, dimmed.
    e.toggleKnobMute (e.amplitudeLfoKnob, processor->muteLfo);
    EXPECT_TRUE (processor->muteLfo.load());
    EXPECT_FALSE (e.amplitudeLfoKnob.isEnabled());
    EXPECT_EQ (e.sectionMask, 0xffffffffu);
    tick();
    EXPECT_FALSE (e.amplitudeLfoKnob.isEnabled());
    EXPECT_NEAR (e.amplitudeLfoLabel.getAlpha(), 0.75f, 0.01f);
    processor->editWhileBypassed = true;
    tick();
    EXPECT_TRUE (e.amplitudeLfoKnob.isEnabled());
    EXPECT_TRUE (isVisuallyOff (e.amplitudeLfoKnob));
    processor->editWhileBypassed = false;
    e.toggleKnobMute (e.amplitudeLfoKnob, processor->muteLfo);
    EXPECT_FALSE (processor->muteLfo.load());
    EXPECT_TRUE (e.amplitudeLfoKnob.isEnabled());
    tick();
    EXPECT_TRUE (e.amplitudeLfoKnob.isEnabled());
    EXPECT_FALSE (isVisuallyOff (e.amplitudeLfoKnob));

    // A preset that only changes mute flags reaches the knobs on the next tick.
    processor->muteClipSym = true;
    processor->muteFlagsChanged = true;
    tick();
    EXPECT_FALSE (e.clipSymmetryKnob.isEnabled());
    EXPECT_FALSE (processor->muteFlagsChanged.load());
}

TEST_F (LiveWindow, ClipOrderCaptionFollowsItsParameterWhateverTheState)
{
    setQuietly ("clipPostOutput", 1.0f);
    setQuietly ("clipBypass", 1.0f);
    auto& e = openShown();
    tick();
    EXPECT_EQ (e.clipPostOutputButton.getButtonText(), "OUT > CLIP");

    // A change from the host alone, nothing else moving.
    setQuietly ("clipPostOutput", 0.0f);
    tick();
    EXPECT_EQ (e.clipPostOutputButton.getButtonText(), "CLIP > OUT");
    setQuietly ("clipBypass", 0.0f);
    tick();
    setQuietly ("clipPostOutput", 1.0f);
    tick();
    EXPECT_EQ (e.clipPostOutputButton.getButtonText(), "OUT > CLIP");
}

TEST_F (LiveWindow, BypassButtonColours)
{
    using namespace theme;
    const auto white = juce::Colours::white;
    auto& e = openShown();
    const auto colours = [] (juce::TextButton& b) {
        return std::array<juce::Colour, 4> { b.findColour (juce::TextButton::buttonColourId),
                                             b.findColour (juce::TextButton::buttonOnColourId),
                                             b.findColour (juce::TextButton::textColourOffId),
                                             b.findColour (juce::TextButton::textColourOnId) };
    };
    const struct
    {
        const char* what;
        float bypass, lpfBypass, hpfBypass;
        std::array<juce::Colour, 4> lpf, hpf;
    } filterCases[] = {
        { "all on", 0, 0, 0, { kUnsel, kUnsel, kText, kText }, { kUnsel, kUnsel, kText, kText } },
        { "filters bypassed", 0, 1, 1, { kClipOn, kClipOn, kText, kText }, { kClipOn, kClipOn, white, white } },
        { "main bypass", 1, 0, 0, { kClipOn, kClipOn, white, white }, { kClipOn, kClipOn, white, white } },
    };
    for (const auto& c : filterCases)
    {
        SCOPED_TRACE (c.what);
        setQuietly ("bypass", c.bypass);
        setQuietly ("lpfBypass", c.lpfBypass);
        setQuietly ("hpfBypass", c.hpfBypass);
        tick();
        EXPECT_EQ (colours (e.lpfBypassButton), c.lpf);
        EXPECT_EQ (colours (e.hpfBypassButton), c.hpf);
        EXPECT_EQ (e.hpfBypassButton.findColour (juce::ToggleButton::textColourId), c.hpf[2]);
    }

    // Section buttons: red while the chain or the section is bypassed; a bypassed section's
    // own button shows its on colour.
    setQuietly ("bypass", 0.0f);
    setQuietly ("lpfBypass", 0.0f);
    setQuietly ("hpfBypass", 0.0f);
    setQuietly ("tubeBypass", 0.0f);
    tick();
    EXPECT_EQ (e.transBypassButton.findColour (juce::TextButton::buttonColourId), kUnsel);
    EXPECT_EQ (e.transBypassButton.findColour (juce::TextButton::textColourOffId), kText);
    EXPECT_EQ (e.tubeBypassButton.findColour (juce::TextButton::buttonOnColourId), kClipOn);

    setQuietly ("bypass", 1.0f);
    tick();
    EXPECT_EQ (e.transBypassButton.findColour (juce::TextButton::buttonColourId), kClipOn);
    EXPECT_EQ (e.transBypassButton.findColour (juce::TextButton::textColourOffId), white);

    setQuietly ("bypass", 0.0f);
    setQuietly ("transBypass", 1.0f);
    tick();
    ASSERT_TRUE (e.transBypassButton.getToggleState());
    EXPECT_EQ (e.transBypassButton.findColour (juce::TextButton::buttonColourId), kUnsel);
    EXPECT_EQ (e.transBypassButton.findColour (juce::TextButton::buttonOnColourId), kClipOn);
}
