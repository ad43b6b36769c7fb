// Scenes of the needle meters, the two analysis panels and the help texts.

#include "Scenes.h"

#include "editor/OverlayAnalysis.h"
#include "ui/ClipCharOverlay.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/EQResponseOverlay.h"
#include "ui/HelpTexts.h"
#include "ui/RmsMeter.h"

namespace
{
// Design sizes of the window at 100 %: the meter band and one panel of the second row.
constexpr int meterW = 755, meterH = 204, meterGap = 151;
constexpr int panelW = 322, panelH = 258;

int scaled (int design, float scale) { return juce::roundToInt ((float) design * scale); }

// Pictures stacked top to bottom on the dark background, each row with its caption.
juce::Image stacked (const std::vector<std::pair<juce::String, juce::Image>>& rows)
{
    constexpr int gap = 8, captionHeight = 18;
    int width = 0, height = gap;
    for (const auto& [caption, image] : rows)
    {
        width = juce::jmax (width, image.getWidth());
        height += captionHeight + image.getHeight() + gap;
    }
    juce::Image out (juce::Image::ARGB, juce::jmax (1, width), height, true);
    juce::Graphics g (out);
    g.fillAll (juce::Colour (0xff202024));
    g.setFont (15.0f);
    int y = gap;
    for (const auto& [caption, image] : rows)
    {
        g.setColour (juce::Colours::white);
        g.drawText (caption, 16, y, width - 32, captionHeight, juce::Justification::centredLeft);
        g.drawImageAt (image, 0, y + captionHeight);
        y += captionHeight + image.getHeight() + gap;
    }
    return out;
}

// One row per case, each the widget rendered at every scale side by side; `setUp` sizes the
// widget for the scale and fills it from the case.
template <typename Widget, typename Case, size_t N, typename SetUp>
juce::Image rowsAcrossScales (const snapshot::SceneOptions& options, const Case (&cases)[N], SetUp setUp)
{
    std::vector<std::pair<juce::String, juce::Image>> rows;
    for (const auto& c : cases)
    {
        std::vector<std::pair<juce::String, juce::Image>> pictures;
        for (float scale : options.scales)
        {
            Widget widget;
            setUp (widget, scale, c);
            pictures.emplace_back (juce::String (juce::roundToInt (scale * 100.0f)) + " %", snapshot::renderComponent (widget, 1.0f));
        }
        rows.emplace_back (c.caption, snapshot::sideBySide (pictures));
    }
    return stacked (rows);
}

juce::Image needleMeters (const snapshot::SceneOptions& options)
{
    struct Case
    {
        const char* caption;
        float leftDb, rightDb;
    };
    const Case cases[] { { "silence", -200.0f, -200.0f }, { "-18 dB (right channel -21 dB)", -18.0f, -21.0f }, { "0 dB", 0.0f, 0.0f } };

    return rowsAcrossScales<RmsMeter> (options, cases, [] (RmsMeter& meter, float scale, const Case& c) {
        meter.setSize (scaled (meterW, scale), scaled (meterH, scale));
        meter.needleGap = (float) scaled (meterGap, scale);
        const float left = c.leftDb < -150.0f ? 0.0f : juce::Decibels::decibelsToGain (c.leftDb);
        const float right = c.rightDb < -150.0f ? 0.0f : juce::Decibels::decibelsToGain (c.rightDb);
        for (int i = 0; i < 4; ++i)
            meter.levels[i].setCurrentAndTargetValue (i % 2 == 0 ? left : right);
    });
}

juce::Image clipperPanel (const snapshot::SceneOptions& options)
{
    struct Case
    {
        const char* caption;
        overlayAnalysis::ClipperSettings settings;
    };
    // The plug-in's defaults, then a hot setting: high character, +18 dB drive into a -7.2 dB
    // ceiling, full asymmetry, 4.5 dB of reduction; then the same with bias mode.
    const Case cases[] { { "defaults", { 5.0f, 0.0f, 100.0f, 50.0f, 0.0f, false } },
                         { "hot: character 8, drive 18 dB, ceiling -7.2 dB, symmetry 100, GR 4.5 dB", { 8.0f, 18.0f, 70.0f, 100.0f, 4.5f, false } },
                         { "the same in bias mode", { 8.0f, 18.0f, 70.0f, 100.0f, 4.5f, true } } };

    return rowsAcrossScales<ClipCharOverlay> (options, cases, [] (ClipCharOverlay& panel, float scale, const Case& c) {
        panel.setSize (scaled (panelW, scale), scaled (panelH, scale));
        panel.uiScale = scale;
        panel.clipChar = c.settings.character;
        panel.clipDrive = c.settings.drive;
        panel.clipCeiling = c.settings.ceiling;
        panel.clipSymmetry = c.settings.symmetry;
        panel.grDb = c.settings.grDb;
        panel.biasMode = c.settings.biasMode;
        const auto harmonics = overlayAnalysis::clipperHarmonicsDb (c.settings);
        std::copy (harmonics.begin(), harmonics.end(), panel.harmonicsDb);
    });
}

juce::Image eqPanel (const snapshot::SceneOptions& options)
{
    // The filters at their defaults: low-pass 18975.78 Hz and high-pass 5 Hz, both at 50 %
    // resonance (the Q values of the embedded filter table), shelves bypassed.
    overlayAnalysis::EqSettings defaults;
    defaults.lowShelfDb = 0.0f;
    defaults.highShelfDb = 0.0f;
    defaults.lpfOn = defaults.hpfOn = true;
    defaults.lpfFc = 18975.78f;
    defaults.lpfQ = 0.707f + 0.5f * (1.1986277f - 0.707f);
    defaults.hpfFc = 5.0f;
    defaults.hpfQ = 0.707f + 0.5f * (1.254925f - 0.707f);
    defaults.lpfResonance = defaults.hpfResonance = 50.0f;
    defaults.hostSampleRate = 48000.0f;
    defaults.osSampleRate = 96000.0f;

    auto shelfAt = [&] (float host) {
        auto s = defaults;
        s.lowShelfDb = 6.0f;
        s.hostSampleRate = host;
        s.osSampleRate = host * 2.0f;
        return s;
    };

    struct Case
    {
        const char* caption;
        overlayAnalysis::EqSettings settings;
    };
    const Case cases[] { { "defaults, 48 kHz", defaults },
                         { "+6 dB low shelf, 44.1 kHz", shelfAt (44100.0f) },
                         { "+6 dB low shelf, 96 kHz", shelfAt (96000.0f) } };

    return rowsAcrossScales<EQResponseOverlay> (options, cases, [] (EQResponseOverlay& panel, float scale, const Case& c) {
        panel.setSize (scaled (panelW, scale), scaled (panelH, scale));
        panel.uiScale = scale;
        panel.sampleRate = c.settings.hostSampleRate;
        panel.designRate = (float) overlayAnalysis::plotRate (c.settings);
        overlayAnalysis::computeEqCurves (c.settings, panel.curves);
        overlayAnalysis::eqCurveColours (c.settings, panel.curveColours);
    });
}

// Help texts as the help box shows them: each paragraph in a label, whose font the window's
// look-and-feel picks (the Japanese typeface for the Japanese paragraph).
juce::Image helpTexts (const snapshot::SceneOptions&)
{
    CustomLookAndFeel lookAndFeel;
    std::vector<std::pair<juce::String, juce::Image>> rows;
    for (const char* key : { "inputTrim", "settings", "hystSubLPF", "footerDryWet" })
    {
        const auto text = HelpTexts::get().at (key);
        juce::Image img (juce::Image::ARGB, 560, 150, true);
        juce::Graphics g (img);
        g.fillAll (juce::Colour (0xff101020));
        juce::Label en ({}, text.upToFirstOccurrenceOf ("\n\n", false, false));
        juce::Label ja ({}, text.fromFirstOccurrenceOf ("\n\n", false, false));
        en.setBounds (0, 0, 560, 64);
        ja.setBounds (0, 66, 560, 84);
        for (auto* label : { &en, &ja })
        {
            label->setLookAndFeel (&lookAndFeel);
            label->setFont (lookAndFeel.getLabelFont (*label).withHeight (14.0f));
            label->setColour (juce::Label::textColourId, juce::Colour (0xffddddee));
            label->setJustificationType (juce::Justification::topLeft);
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (label->getPosition());
            label->paintEntireComponent (g, false);
            label->setLookAndFeel (nullptr);
        }
        rows.emplace_back (key, img);
    }
    return stacked (rows);
}

const snapshot::SceneRegistration meterScene ("needle-meters", "the needle meters: silence, -18 dB, 0 dB", needleMeters);
const snapshot::SceneRegistration clipperScene ("clipper-panel", "the clipper panel: defaults, a hot setting, bias mode", clipperPanel);
const snapshot::SceneRegistration eqScene ("eq-panel", "the filter panel: defaults, +6 dB low shelf at 44.1 and 96 kHz", eqPanel);
const snapshot::SceneRegistration helpScene ("help-texts", "four help texts in the Latin and the Japanese typeface", helpTexts);
} // namespace
