#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

VantrelEditor::VantrelEditor (VantrelProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    processor.editorOpen = true;
    setSize (1078, 590);
}

VantrelEditor::~VantrelEditor()
{
    processor.editorOpen = false;
}

void VantrelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1d21));
    g.setColour (juce::Colours::white);
    g.setFont (24.0f);
    g.drawText ("Tarvo Vantrel", getLocalBounds(), juce::Justification::centred);
}
