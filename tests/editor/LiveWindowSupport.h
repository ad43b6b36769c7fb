#pragma once

// The fixture of the tests of the running window: the shared processor with its meters,
// status members and editor state back at rest, and the window shown on the display so that
// every refresh tick is a full one.

#include "EditorTestSupport.h"

namespace editortest
{
class LiveWindow : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        auto& p = *processor;
        p.setPlayConfigDetails (2, 2, 48000.0, 512);
        p.cpuLoad = 0.0f;
        for (auto* meters : { p.inputMeterRms, p.outputMeterRms, p.inputMeterPeak, p.outputMeterPeak, p.clipMeter })
            for (int c = 0; c < 2; ++c)
                meters[c] = 0.0f;
        p.rateClass = 2;
        p.maxOsOrder = 2;
        p.gpuActive = false;
        p.gpuFallbackLatched = false;
        p.clipBiasMode = false;
        p.loudnessMatcher.prepare (48000.0);
    }

    /** Opens the window shown on the display (every tick is a full one). */
    VantrelEditor& openShown (int percent = 100, bool row2 = false)
    {
        open (percent, row2, true);
        EXPECT_TRUE (editor->isShowing());
        return *editor;
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    /** Sets a parameter as the host would, without its structural side effects (GPU engine
        builds) that an unprepared processor would otherwise start. */
    void setQuietly (const char* id, float plain)
    {
        processor->applyingState = true;
        setPlain (*processor, id, plain);
        processor->applyingState = false;
    }
};

inline juce::String textOf (const juce::Label& l)
{
    return l.getText();
}

inline juce::Colour textColourOf (const juce::Label& l)
{
    return l.findColour (juce::Label::textColourId);
}
} // namespace editortest
