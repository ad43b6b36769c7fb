// The frequency-response panel shows what the audio path does: each curve against the
// processor's own filter coefficients, evaluated at the rate that filter runs at (the
// low-pass at the host rate after the downsampling, the high-pass and the shelves inside the
// oversampled render).

#include "EditorTestSupport.h"

using namespace editortest;

TEST (FilterPlot, CurvesMatchTheProcessorsOwnFiltersAtTheirRates)
{
    VantrelProcessor processor;
    const std::pair<const char*, float> settings[] = {
        { "modelMode", 0.0f },    { "lowShelfBypass", 0.0f }, { "lowShelfGain", 4.5f }, { "highShelfBypass", 0.0f },
        { "highShelfGain", -3.0f }, { "lpfResonance", 70.0f }, { "hpfResonance", 40.0f }, { "lpfScale", 2.0f },
    };
    for (const auto& [id, value] : settings)
        setPlain (processor, id, value);

    for (const auto& [hostRate, order] : { std::pair { 48000.0, 1.0f }, std::pair { 96000.0, 2.0f } })
    {
        SCOPED_TRACE ("host " + std::to_string ((int) hostRate) + " Hz, order " + std::to_string ((int) order));
        setPlain (processor, "oversample", order);
        processor.setPlayConfigDetails (2, 2, hostRate, 256);
        processor.prepareToPlay (hostRate, 256);
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        ASSERT_EQ (processor.osSampleRate, hostRate * (order == 1.0f ? 2.0 : 4.0));

        processor.row2Expanded = true;
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        editor->timerCallback();
        const auto& curves = editor->eqResponseOverlay.curves;

        const struct
        {
            const char* what;
            int row;
            const juce::dsp::IIR::Filter<double>& filter;
            double rate;
        } filters[] = {
            { "low shelf", 0, processor.shelfFilters[0][0], processor.osSampleRate },
            { "high shelf", 1, processor.shelfFilters[1][0], processor.osSampleRate },
            { "low-pass", 2, processor.baseRateLpf[0], hostRate },
            { "high-pass", 3, processor.renderHpf[0], processor.osSampleRate },
        };
        for (const auto& f : filters)
        {
            SCOPED_TRACE (f.what);
            ASSERT_NE (f.filter.coefficients, nullptr);
            for (int i = 0; i < EQResponseOverlay::numPoints; i += 3)
            {
                const double hz = curves[5][i];
                const double expected =
                    juce::Decibels::gainToDecibels (f.filter.coefficients->getMagnitudeForFrequency (hz, f.rate), -800.0);
                ASSERT_NEAR (curves[f.row][i], expected, 0.01 + std::abs (expected) * 1.0e-4) << "at " << hz << " Hz";
            }
        }
        // The low-pass really bends inside the plot at 48 kHz (its corner sits at 0.45 of the rate).
        if (hostRate == 48000.0)
        {
            EXPECT_LT (curves[2][EQResponseOverlay::numPoints - 1], -1.0f);
        }

        closeEditor (processor, editor);
        processor.releaseResources();
    }
}
