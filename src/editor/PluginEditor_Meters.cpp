// Meters and read-outs: the CPU text and bar, the clipper footer (ceiling, gain reduction,
// dry/wet and the state the two footer bars are painted from), the needle targets, the RMS
// and peak texts, the held peaks of the ladders, the AUTO LEVEL text and the level colours of
// the trim and Clip Drive knobs.

#include "editor/PluginEditor.h"

#include "editor/OverlayAnalysis.h"
#include "processor/PluginProcessor.h"
#include "ui/ThemePalette.h"

using namespace theme;

namespace
{
const juce::Colour inactiveText (0xff888888);
constexpr juce::uint32 inactiveBar = 0xff2a2c36;

/** A normalised level 0..1 on the level-colour scale (-36..0 dB). */
juce::Colour levelColour (float v)
{
    return RmsMeter::getColourForDB (juce::jlimit (0.0f, 1.0f, v) * 36.0f - 36.0f);
}

/** A linear level as the read-outs show it: dB floored at -100, "-inf dB" at or below -99. */
struct DbReadout
{
    float dB;
    juce::String text;
};

DbReadout dbReadout (float linear)
{
    const float d = (linear > 0.0f && std::isfinite (linear)) ? juce::jmax (20.0f * std::log10 (linear), -100.0f) : -100.0f;
    return { d, d <= -99.0f ? juce::String ("-inf dB") : juce::String ((double) d, 1) + " dB" };
}

void setText (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
}

void setTextColour (juce::Label& label, juce::Colour colour)
{
    label.setColour (juce::Label::textColourId, colour);
}

float load (const std::atomic<float>& v)
{
    return v.load (std::memory_order_relaxed);
}

/** Reads a meter the audio thread raises and sets it back to 0. */
float take (std::atomic<float>& v)
{
    const float x = v.load (std::memory_order_relaxed);
    v.store (0.0f, std::memory_order_relaxed);
    return std::isfinite (x) ? x : 0.0f;
}

void setLevelColour (juce::Component& knob, juce::Colour colour)
{
    knob.getProperties().set ("levelColour", juce::var ((juce::int64) colour.getARGB()));
}
} // namespace

void VantrelEditor::showCpuLoad()
{
    // The text changes whenever its shown figure does; the bar moves in steps of 5 %.
    const float loadRead = processorRef.cpuLoad; // one read: the audio thread writes it
    const float loadNow = std::isfinite (loadRead) ? loadRead : 0.0f;
    if (loadNow == lastCpuLoad)
        return;
    lastCpuLoad = loadNow;

    const juce::String text = juce::String ((double) juce::jlimit (0.0f, 999.0f, loadNow * 100.0f), 1) + "%";
    const float v = juce::jlimit (0.0f, 1.0f, loadNow);
    if (cpuValueLabel.getText() != text)
    {
        setText (cpuValueLabel, text);
        setTextColour (cpuValueLabel, levelColour (v));
    }
    if (std::abs (v - cpuBar.value) >= 0.05f)
    {
        cpuBar.value = v;
        cpuBar.repaint();
    }
}

void VantrelEditor::showClipperFooter()
{
    auto& f = footerBars;
    const float ceilParam = rawValue (rawAnalogClipCeil, 100.0f);
    const float bypass = rawValue (rawBypass);

    // Ceiling read-out: the parameter's 0..100 is -24..0 dB; never "-0.0 dB".
    float c = ceilParam * 0.24f - 24.0f;
    if (std::abs (c) < 0.05f)
        c = 0.0f;
    setText (footerCeilingValueLabel, juce::String ((double) c, 1) + " dB");

    f.clipperFooterActive = juce::jmax (bypass, rawValue (rawClipBypass)) <= 0.5f;
    if (! f.clipperFooterActive)
    {
        setTextColour (footerCeilingLabel, inactiveText);
        setTextColour (footerCeilingValueLabel, inactiveText);
        f.ceilingBarColour = inactiveBar;
        f.ceilingBarFraction = 0.0f;
        f.ceilingBarGlow = 0;
        if (std::abs (footerGrBar.value) >= 0.05f)
        {
            footerGrBar.value = 0.0f;
            footerGrBar.repaint();
        }
        setText (footerGrValueLabel, "0.0 dB");
        setTextColour (footerGrValueLabel, inactiveText);
    }
    else
    {
        // The gain reduction taken on the previous tick; a full bar is 6 dB.
        const float g = overlayAnalysis::gainReductionDb (clipGainReduction);
        const float b = juce::jlimit (0.0f, 1.0f, g / 6.0f);
        const float q = (float) std::nearbyint (b * 64.0f) / 64.0f;
        const juce::Colour quantised = levelColour (q);
        const juce::Colour L = b <= 0.01f ? kAccent : quantised;

        setTextColour (footerCeilingLabel, L);
        setTextColour (footerCeilingValueLabel, kText);
        f.ceilingBarColour = b <= 0.01f ? 0xb24fc3f7 : L.withAlpha ((juce::uint8) 0xb2).getARGB();
        f.ceilingBarFraction = juce::jlimit (0.0f, 1.0f, ceilParam * 0.01f);
        f.ceilingBarGlow = quantised.withAlpha ((juce::uint8) 0x26).getARGB();
        if (std::abs (b - footerGrBar.value) >= 0.05f)
        {
            footerGrBar.value = b;
            footerGrBar.repaint();
        }

        if (g <= 0.05f)
        {
            setText (footerGrValueLabel, "0.0 dB");
            setTextColour (footerGrValueLabel, kText.withAlpha ((juce::uint8) 0x80));
        }
        else if (tickCount % 3 == 0)
        {
            setText (footerGrValueLabel, juce::String ((double) g, 1) + " dB");
            setTextColour (footerGrValueLabel, L);
        }
    }

    if (f.ceilingBarColour != f.paintedCeilingBar.colour || f.ceilingBarGlow != f.paintedCeilingBar.glow
        || (int) f.clipperFooterActive != f.paintedCeilingActive
        || std::abs (f.ceilingBarFraction - f.paintedCeilingFraction) > 0.002f)
    {
        f.paintedCeilingBar = { f.ceilingBarColour, f.ceilingBarGlow };
        f.paintedCeilingActive = f.clipperFooterActive ? 1 : 0;
        f.paintedCeilingFraction = f.ceilingBarFraction;
        repaintClipped (f.ceilingZone);
    }

    // Dry/wet: the percentage truncated ("99.9" reads 99 %).
    const float dryWet = rawValue (rawDryWet, 100.0f);
    setText (footerDryWetValueLabel, juce::String ((int) dryWet) + " %");

    // The mute belongs to the processor: an A/B swap, a preset or a restored session changes it
    // while the window is open.
    f.dryWetMuted = processorRef.muteDryWet.load();
    const bool deltaOn = rawValue (rawDeltaMonitor) > 0.5f;
    f.dryWetFooterActive = ! deltaOn && bypass <= 0.5f && ! f.dryWetMuted;
    if (! f.dryWetFooterActive)
    {
        setTextColour (footerDryWetLabel, inactiveText);
        setTextColour (footerDryWetValueLabel, inactiveText);
        f.dryWetBarColour = inactiveBar;
        f.dryWetBarFraction = 0.0f;
        f.dryWetBarGlow = 0;
    }
    else
    {
        // Fully wet shows the colour of -36 dB, fully dry that of 0 dB.
        const float m = juce::jlimit (0.0f, 1.0f, dryWet * 0.01f);
        const juce::Colour D = levelColour (1.0f - m);
        setTextColour (footerDryWetLabel, D);
        setTextColour (footerDryWetValueLabel, kText);
        f.dryWetBarColour = D.withAlpha ((juce::uint8) 0xb2).getARGB();
        f.dryWetBarFraction = m;
        f.dryWetBarGlow = D.withAlpha ((juce::uint8) 0x26).getARGB();
    }

    if (f.dryWetBarColour != f.paintedDryWetBar.colour || f.dryWetBarGlow != f.paintedDryWetBar.glow
        || std::abs (f.dryWetBarFraction - f.paintedDryWetFraction) > 0.002f)
    {
        f.paintedDryWetBar = { f.dryWetBarColour, f.dryWetBarGlow };
        f.paintedDryWetFraction = f.dryWetBarFraction;
        repaintClipped (f.dryWetZone);
    }
}

void VantrelEditor::setNeedleTargets()
{
    const auto& p = processorRef;
    const float levels[4] = { load (p.inputMeterRms[0]), load (p.inputMeterRms[1]), load (p.outputMeterRms[0]),
                              load (p.outputMeterRms[1]) };
    for (int i = 0; i < 4; ++i)
        rmsMeter.levels[i].setTargetValue (std::isfinite (levels[i]) ? levels[i] : 0.0f);
}

void VantrelEditor::showLevelReadouts()
{
    auto& p = processorRef;
    const bool readoutTick = tickCount % 10 == 0;

    // RMS texts about three times a second.
    if (readoutTick)
    {
        juce::Label* labels[4] = { &inLeftDbLabel, &inRightDbLabel, &outLeftDbLabel, &outRightDbLabel };
        const float levels[4] = { load (p.inputMeterRms[0]), load (p.inputMeterRms[1]), load (p.outputMeterRms[0]),
                                  load (p.outputMeterRms[1]) };
        for (int i = 0; i < 4; ++i)
        {
            const auto r = dbReadout (levels[i]);
            setText (*labels[i], r.text);
            setTextColour (*labels[i], RmsMeter::getColourForDB (r.dB));
        }
    }

    // Peaks: the held values fall about 0.72 dB a tick; the texts show the highest peak of
    // the ten ticks since the last read-out, so a short burst is never missed.
    const float outL = take (p.outputMeterPeak[0]), outR = take (p.outputMeterPeak[1]);
    const float inL = take (p.inputMeterPeak[0]), inR = take (p.inputMeterPeak[1]);
    const float now[4] = { inL, inR, outL, outR };
    for (int i = 0; i < 4; ++i)
        heldPeaks[i] = now[i] >= heldPeaks[i] ? now[i] : heldPeaks[i] * 0.92f;

    peakWindow[0] = juce::jmax (peakWindow[0], inL, inR);
    peakWindow[1] = juce::jmax (peakWindow[1], outL, outR);
    if (readoutTick)
    {
        juce::Label* labels[2] = { &inPeakLabel, &outPeakLabel };
        for (int i = 0; i < 2; ++i)
        {
            const auto r = dbReadout (peakWindow[i]);
            setText (*labels[i], r.text);
            setTextColour (*labels[i], RmsMeter::getColourForDB (r.dB));
            peakWindow[i] = 0.0f;
        }
    }
}

void VantrelEditor::showAutoLevelText()
{
    const auto& matcher = processorRef.loudnessMatcher;
    juce::String text = "AUTO LEVEL";
    if (matcher.getState() == LoudnessMatch::done)
    {
        const float g = matcher.getResultDb();
        text = (g >= 0.0f ? "+" : "") + juce::String ((double) g, 1) + " dB";
    }
    else if (matcher.getState() == LoudnessMatch::measuring)
    {
        text = "Capturing...";
    }
    loudnessMatchButton.setButtonText (text);
}

void VantrelEditor::takeClipMeter()
{
    auto& p = processorRef;
    const float n = juce::jmax (take (p.clipMeter[0]), take (p.clipMeter[1]));
    if (std::abs (n - clipGainReduction) <= 0.002f)
        return;

    clipGainReduction = n;
    const float b = juce::jlimit (0.0f, 1.0f, overlayAnalysis::gainReductionDb (n) / 6.0f);
    setLevelColour (analogClipToneKnob, levelColour (b));
    knobDirtyMask |= 1u << 11; // analogClipToneKnob
}

void VantrelEditor::followLevelKnobs()
{
    // Knobs that change between enabled and disabled repaint with their surroundings.
    const std::pair<juce::Slider*, int> watched[] = { { &tubeDriveKnob, 1 },    { &hysteresisKnob, 6 },
                                                      { &transToleranceKnob, 2 }, { &analogClipToneKnob, 11 },
                                                      { &clipSymmetryKnob, 12 }, { &lpfResonanceKnob, 3 },
                                                      { &hpfResonanceKnob, 4 } };
    std::uint32_t mask = 0;
    for (size_t i = 0; i < 7; ++i)
        mask |= watched[i].first->isEnabled() ? (1u << i) : 0u;
    if (const auto changed = mask ^ levelKnobEnabledMask; changed != 0)
    {
        for (size_t i = 0; i < 7; ++i)
            if ((changed & (1u << i)) != 0)
                knobDirtyMask |= 1u << watched[i].second;
        levelKnobEnabledMask = mask;
    }

    // The trim knobs' rings take the colour of the level they set.
    const auto& p = processorRef;
    const auto levelDb = [] (float a, float b) {
        const float x = juce::jmax (std::isfinite (a) ? a : 0.0f, std::isfinite (b) ? b : 0.0f);
        return x > 0.0f ? juce::jmax (20.0f * std::log10 (x), -60.0f) : -60.0f;
    };
    const float in = levelDb (load (p.inputMeterRms[0]), load (p.inputMeterRms[1]));
    if (std::abs (in - inputLevelDbShown) > 0.1f)
    {
        inputLevelDbShown = in;
        setLevelColour (inputTrimKnob, RmsMeter::getColourForDB (in));
        knobDirtyMask |= 1u << 0;
    }
    const float out = levelDb (load (p.outputMeterRms[0]), load (p.outputMeterRms[1]));
    if (std::abs (out - outputLevelDbShown) > 0.1f)
    {
        outputLevelDbShown = out;
        setLevelColour (outputTrimKnob, RmsMeter::getColourForDB (out));
        knobDirtyMask |= 1u << 9;
    }
}

void VantrelEditor::repaintMeters()
{
    rmsMeter.repaint(); // the needles take one smoothing step per paint

    const auto area = rmsMeter.centreArea;
    if (area.getWidth() > 0 && area.getHeight() > 0)
    {
        bool moved = false;
        for (int i = 0; i < 4; ++i)
            moved = moved || std::abs (heldPeaks[i] - drawnPeaks[i]) > 0.01f;
        if (moved)
        {
            std::copy (std::begin (heldPeaks), std::end (heldPeaks), std::begin (drawnPeaks));
            repaintClipped (area);
        }
    }

    // The help box is drawn over the controls: repaint it while it fades or shows.
    if (helpOverlayAlpha > 0.001f)
        repaintClipped (helpLabel.getBounds());
}
