#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VantrelProcessor;

/** TEMPORARY STAND-IN for the plug-in window: it only announces itself to the processor
    (editorOpen) and shows the product name until the real editor is built. */
class VantrelEditor : public juce::AudioProcessorEditor
{
public:
    explicit VantrelEditor (VantrelProcessor&);
    ~VantrelEditor() override;

    void paint (juce::Graphics&) override;

private:
    VantrelProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrelEditor)
};
