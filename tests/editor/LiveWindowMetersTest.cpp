// What the refresh tick shows of the processor's measurements: the read-out texts and colours,
// the footer state the bars are painted from, the held peaks and the peak read-out's window,
// the needle targets, the AUTO LEVEL text and the level colours of the knobs.

#include "LiveWindowSupport.h"

#include "ui/ThemePalette.h"

#include <cmath>

using namespace editortest;

namespace
{
juce::Colour dbColour (float dB)
{
    return RmsMeter::getColourForDB (dB);
}

/** Runs a loudness measurement to its end with the output at a gain over the input. */
void measureLoudness (LoudnessMatch& matcher, float outputGain)
{
    constexpr double rate = 8000.0;
    matcher.prepare (rate);
    matcher.update (true);
    std::vector<float> in (256), out (256);
    double phase = 0.0;
    while (matcher.getState() == LoudnessMatch::measuring)
    {
        for (size_t i = 0; i < in.size(); ++i, phase += 0.3)
        {
            in[i] = 0.5f * (float) std::sin (phase);
            out[i] = outputGain * in[i];
        }
        const float* inChannels[2] { in.data(), in.data() };
        const float* outChannels[2] { out.data(), out.data() };
        matcher.measureInput (inChannels, 2, (int) in.size());
        matcher.measureOutput (outChannels, 2, (int) out.size());
    }
}
} // namespace

TEST_F (LiveWindow, ReadoutTextsAsATable)
{
    auto& e = openShown();
    auto& p = *processor;

    // CPU: the text follows every shown digit; the bar moves in steps of 5 %.
    const struct
    {
        float load;
        const char* text;
        float bar;
    } cpu[] = {
        { 0.04f, "4.0%", 0.0f },    { 0.125f, "12.5%", 0.125f }, { 0.121f, "12.1%", 0.125f },
        { 0.122f, "12.2%", 0.125f }, { 12.0f, "999.0%", 1.0f },   { -1.0f, "0.0%", 0.0f },
    };
    for (const auto& c : cpu)
    {
        p.cpuLoad = c.load;
        tick();
        EXPECT_EQ (e.cpuValueLabel.getText(), c.text) << c.load;
        EXPECT_FLOAT_EQ (e.cpuBar.value, c.bar) << c.load;
        EXPECT_EQ (textColourOf (e.cpuValueLabel), dbColour (juce::jlimit (0.0f, 1.0f, c.load) * 36.0f - 36.0f)) << c.load;
    }

    // Ceiling (0..100 is -24..0 dB, never "-0.0 dB") and dry/wet (truncated).
    const struct
    {
        float ceiling;
        const char* text;
    } ceilings[] = { { 100.0f, "0.0 dB" }, { 99.8f, "0.0 dB" }, { 0.0f, "-24.0 dB" }, { 50.0f, "-12.0 dB" } };
    for (const auto& c : ceilings)
    {
        setQuietly ("analogClipCeil", c.ceiling);
        tick();
        EXPECT_EQ (e.footerCeilingValueLabel.getText(), c.text) << c.ceiling;
        EXPECT_FLOAT_EQ (e.footerBars.ceilingBarFraction, c.ceiling * 0.01f);
    }
    for (auto [dryWet, text] : { std::pair { 99.9f, "99 %" }, std::pair { 100.0f, "100 %" }, std::pair { 0.0f, "0 %" } })
    {
        setQuietly ("dryWet", dryWet);
        tick();
        EXPECT_EQ (e.footerDryWetValueLabel.getText(), text);
    }

    // RMS read-outs on every tenth tick: "-inf dB" at or below -99 dB.
    const struct
    {
        float level;
        const char* text;
    } rms[] = {
        { 0.0f, "-inf dB" }, { 0.0000112f, "-inf dB" }, { 0.0000113f, "-98.9 dB" }, { 1.0f, "0.0 dB" },
        { 0.5f, "-6.0 dB" }, { 2.0f, "6.0 dB" },        { std::nanf (""), "-inf dB" },
    };
    juce::Label* rmsLabels[4] = { &e.inLeftDbLabel, &e.inRightDbLabel, &e.outLeftDbLabel, &e.outRightDbLabel };
    for (const auto& c : rms)
    {
        for (auto* meters : { p.inputMeterRms, p.outputMeterRms })
            meters[0] = meters[1] = c.level;
        while (e.tickCount % 10 != 9)
            tick();
        tick();
        for (auto* l : rmsLabels)
        {
            EXPECT_EQ (l->getText(), c.text) << c.level;
            EXPECT_EQ (textColourOf (*l), dbColour (c.level > 0.0f ? 20.0f * std::log10 (c.level) : -100.0f)) << c.level;
        }
    }

    // AUTO LEVEL: idle, measuring, a result either way, exactly 0 reads +0.0 dB.
    tick();
    EXPECT_EQ (e.loudnessMatchButton.getButtonText(), "AUTO LEVEL");
    p.loudnessMatcher.prepare (8000.0);
    p.loudnessMatcher.update (true);
    tick();
    EXPECT_EQ (e.loudnessMatchButton.getButtonText(), "Capturing...");
    for (auto [gain, text] : { std::pair { 0.5f, "+6.0 dB" }, std::pair { 2.0f, "-6.0 dB" }, std::pair { 1.0f, "+0.0 dB" } })
    {
        measureLoudness (p.loudnessMatcher, gain);
        tick();
        EXPECT_EQ (e.loudnessMatchButton.getButtonText(), text);
    }
    p.loudnessMatcher.prepare (48000.0);
    tick();
    EXPECT_EQ (e.loudnessMatchButton.getButtonText(), "AUTO LEVEL");
}

TEST_F (LiveWindow, PeaksHoldFallAndTheReadoutMissesNoBurst)
{
    auto& e = openShown();
    auto& p = *processor;
    tick();

    // One loud block: the held peaks take it on the next tick, then fall 0.92 per tick.
    p.inputMeterPeak[0] = 0.5f;
    p.outputMeterPeak[1] = 1.0f;
    tick();
    EXPECT_FLOAT_EQ (e.heldPeaks[0], 0.5f);
    EXPECT_FLOAT_EQ (e.heldPeaks[3], 1.0f);
    EXPECT_EQ (p.inputMeterPeak[0].load(), 0.0f) << "read and cleared";
    EXPECT_EQ (p.outputMeterPeak[1].load(), 0.0f);
    tick (3);
    EXPECT_NEAR (e.heldPeaks[0], 0.5f * 0.92f * 0.92f * 0.92f, 1.0e-6f);
    EXPECT_NEAR (e.heldPeaks[3], 0.92f * 0.92f * 0.92f, 1.0e-6f);
    p.inputMeterPeak[0] = 0.45f; // above the fallen value: held again at once
    tick();
    EXPECT_FLOAT_EQ (e.heldPeaks[0], 0.45f);

    // A burst early in a read-out window still reaches the text at its end; later windows
    // without a peak read "-inf dB".
    while (e.tickCount % 10 != 0)
        tick();
    p.inputMeterPeak[1] = 0.25f;  // -12.04 dB, three ticks after the last read-out
    tick (3);
    p.outputMeterPeak[0] = 0.5f;  // -6.02 dB
    p.outputMeterPeak[1] = 0.125f;
    tick (7);
    ASSERT_EQ (e.tickCount % 10, 0);
    EXPECT_EQ (e.inPeakLabel.getText(), "-12.0 dB");
    EXPECT_EQ (e.outPeakLabel.getText(), "-6.0 dB");
    EXPECT_EQ (textColourOf (e.outPeakLabel), dbColour (20.0f * std::log10 (0.5f)));
    tick (10);
    EXPECT_EQ (e.inPeakLabel.getText(), "-inf dB");
    EXPECT_EQ (e.outPeakLabel.getText(), "-inf dB");

    // The needles get the RMS levels as targets on every tick.
    p.inputMeterRms[0] = 0.1f;
    p.outputMeterRms[1] = 0.7f;
    tick();
    EXPECT_FLOAT_EQ (e.rmsMeter.levels[0].getTargetValue(), 0.1f);
    EXPECT_FLOAT_EQ (e.rmsMeter.levels[3].getTargetValue(), 0.7f);
}

TEST_F (LiveWindow, ClipperAndDryWetFooterState)
{
    using namespace theme;
    auto& e = openShown();
    auto& p = *processor;
    auto& f = e.footerBars;
    const juce::Colour grey (0xff888888);

    // No gain reduction: accent caption, faint "0.0 dB".
    tick();
    EXPECT_TRUE (f.clipperFooterActive);
    EXPECT_EQ (textColourOf (e.footerCeilingLabel), kAccent);
    EXPECT_EQ (f.ceilingBarColour, 0xb24fc3f7u);
    EXPECT_EQ (e.footerGrValueLabel.getText(), "0.0 dB");
    EXPECT_EQ (textColourOf (e.footerGrValueLabel), kText.withAlpha ((juce::uint8) 0x80));

    // A reduction ratio of 1 is 60 dB: a full bar, the text on a tick that is a multiple of 3.
    // The footer shows what the clip meter gave on the tick before.
    p.clipMeter[0] = 1.0f;
    tick();
    EXPECT_FLOAT_EQ (e.clipGainReduction, 1.0f);
    EXPECT_EQ (p.clipMeter[0].load(), 0.0f);
    const auto drive = e.analogClipToneKnob.getProperties()["levelColour"];
    EXPECT_EQ ((juce::uint32) (juce::int64) drive, dbColour (0.0f).getARGB());
    for (int i = 0; i < 3; ++i)
    {
        p.clipMeter[1] = 1.0f;
        tick();
    }
    EXPECT_FLOAT_EQ (e.footerGrBar.value, 1.0f);
    EXPECT_EQ (e.footerGrValueLabel.getText(), "60.0 dB");
    EXPECT_EQ (textColourOf (e.footerGrValueLabel), dbColour (0.0f));
    EXPECT_EQ (textColourOf (e.footerCeilingLabel), dbColour (0.0f));
    EXPECT_EQ (f.ceilingBarColour, dbColour (0.0f).withAlpha ((juce::uint8) 0xb2).getARGB());

    // Main bypass: grey, empty, "0.0 dB" even though the clipper itself is on.
    setQuietly ("bypass", 1.0f);
    p.clipMeter[0] = 1.0f;
    tick();
    EXPECT_FALSE (f.clipperFooterActive);
    EXPECT_EQ (e.footerGrValueLabel.getText(), "0.0 dB");
    EXPECT_EQ (textColourOf (e.footerGrValueLabel), grey);
    EXPECT_EQ (f.ceilingBarColour, 0xff2a2c36u);
    EXPECT_EQ (f.ceilingBarFraction, 0.0f);
    EXPECT_EQ (e.footerGrBar.value, 0.0f);
    EXPECT_FALSE (f.dryWetFooterActive);
    EXPECT_EQ (textColourOf (e.footerDryWetLabel), grey);
    setQuietly ("bypass", 0.0f);

    // Dry/wet: fully wet shows the colour of -36 dB, half dry that of -18 dB; muted or with
    // Delta on the footer is grey.
    const struct
    {
        const char* what;
        float dryWet, delta;
        bool muted, active;
        float dB;
    } mixes[] = {
        { "wet", 100.0f, 0.0f, false, true, -36.0f },
        { "half", 50.0f, 0.0f, false, true, -18.0f },
        { "muted", 50.0f, 0.0f, true, false, 0.0f },
        { "delta", 100.0f, 1.0f, false, false, 0.0f },
    };
    for (const auto& m : mixes)
    {
        SCOPED_TRACE (m.what);
        setQuietly ("dryWet", m.dryWet);
        setQuietly ("deltaMonitor", m.delta);
        processor->muteDryWet = m.muted; // the footer follows the processor's flag
        tick();
        EXPECT_EQ (f.dryWetFooterActive, m.active);
        if (m.active)
        {
            EXPECT_EQ (textColourOf (e.footerDryWetLabel), dbColour (m.dB));
            EXPECT_EQ (f.dryWetBarColour, dbColour (m.dB).withAlpha ((juce::uint8) 0xb2).getARGB());
            EXPECT_EQ (f.dryWetBarGlow, dbColour (m.dB).withAlpha ((juce::uint8) 0x26).getARGB());
            EXPECT_FLOAT_EQ (f.dryWetBarFraction, m.dryWet * 0.01f);
        }
        else
        {
            EXPECT_EQ (textColourOf (e.footerDryWetLabel), grey);
            EXPECT_EQ (f.dryWetBarColour, 0xff2a2c36u);
            EXPECT_EQ (f.dryWetBarGlow, 0u);
            EXPECT_EQ (f.dryWetBarFraction, 0.0f);
        }
    }
    f.dryWetMuted = false;
}

TEST_F (LiveWindow, LevelColoursOfTheTrimKnobsAndTheEnabledRecord)
{
    auto& e = openShown();
    auto& p = *processor;
    const auto ring = [] (juce::Slider& k) { return (juce::uint32) (juce::int64) k.getProperties()["levelColour"]; };

    p.inputMeterRms[0] = 0.25f;
    p.inputMeterRms[1] = 0.5f;
    tick();
    EXPECT_NEAR (e.inputLevelDbShown, -6.02f, 0.01f);
    EXPECT_EQ (ring (e.inputTrimKnob), dbColour (e.inputLevelDbShown).getARGB());
    EXPECT_FLOAT_EQ (e.outputLevelDbShown, -60.0f) << "silence";

    // Moves of 0.1 dB or less do not repaint.
    e.knobDirtyMask = 0;
    const float before = e.inputLevelDbShown;
    p.inputMeterRms[1] = 0.5f * std::pow (10.0f, 0.09f / 20.0f);
    tick();
    EXPECT_FLOAT_EQ (e.inputLevelDbShown, before);

    // The enabled-state record follows the knobs (the tube is bypassed at the defaults).
    EXPECT_EQ (e.levelKnobEnabledMask & 1u, 0u);         // tubeDriveKnob
    EXPECT_NE (e.levelKnobEnabledMask & (1u << 3), 0u); // analogClipToneKnob
    setQuietly ("clipBypass", 1.0f);
    tick();
    EXPECT_EQ (e.levelKnobEnabledMask & (1u << 3), 0u);
    EXPECT_EQ (e.levelKnobEnabledMask & (1u << 4), 0u); // clipSymmetryKnob
}
