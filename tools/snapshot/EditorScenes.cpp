// Scenes of the whole plug-in window: a real processor that has processed a short signal,
// its parameters set by ID, the window opened at each asked scale with the second row shown
// or hidden.

#include "Scenes.h"

#include "editor/EditorGeometry.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
/** Sets parameters from "id" -> plain value or choice label; reports what it cannot set. */
void applyParameters (VantrelProcessor& processor, const std::map<juce::String, juce::String>& values)
{
    // The map hands out IDs in sorted order, so the order of the --set options on the command line
    // makes no difference. An unknown ID is reported and the rest are still applied.
    for (const auto& [id, text] : values)
    {
        auto* param = processor.apvts.getParameter (id);
        if (param == nullptr)
        {
            std::cerr << "no parameter " << id << "\n";
            continue;
        }

        // Text that does not start with a number reads as 0, so "off" and "false" need no case of
        // their own.
        float plain = text.getFloatValue();
        // A choice label takes precedence over its numeric reading: with the choices 1x and 2x,
        // "2x" first reads as 2 and then becomes index 1. A number that is no label is used as the
        // index itself.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
            if (choice->choices.contains (text))
                plain = (float) choice->choices.indexOf (text);
        if (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("true"))
            plain = 1.0f;

        param->beginChangeGesture();
        // The call takes a value from 0 to 1, so the plain value goes through the parameter's own
        // range first: on a linear range of -12 to 12, 0 becomes 0.5.
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
        param->endChangeGesture();
    }
}

/** A two-tone signal, louder on the left, so meters have something. */
class ShortSignal
{
public:
    ShortSignal (VantrelProcessor& p, float g) : processor (p), gain (g)
    {
        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);
    }

    void process (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // processBlock() works in place, so the buffer comes back holding output; both
            // channels are written anew before the next call.
            for (int i = 0; i < block; ++i)
            {
                // The phase runs on across blocks and calls and is not wrapped at a full turn: 3.1
                // is no whole number, so wrapping would make the second tone jump. The sum stays
                // within 1.3, which keeps the left channel within 0.325 at gain 1.
                const double s = std::sin (phase) + 0.3 * std::sin (3.1 * phase);
                phase += juce::MathConstants<double>::twoPi * 220.0 / rate;
                buffer.setSample (0, i, (float) (0.25 * gain * s));
                buffer.setSample (1, i, (float) (0.12 * gain * s));
            }
            processor.processBlock (buffer, midi);
        }
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

private:
    VantrelProcessor& processor;
    float gain;
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
    double phase = 0.0;
};

void applyEditorState (VantrelProcessor& processor, const std::map<juce::String, juce::String>& values)
{
    // Pointers, because an atomic cannot be copied into the table.
    const std::pair<const char*, std::atomic<bool>*> flags[] = {
        { "editWhileBypassed", &processor.editWhileBypassed }, { "helpMode", &processor.helpMode },
        { "showValues", &processor.showValues },               { "clipBiasMode", &processor.clipBiasMode },
    };
    for (const auto& [key, text] : values)
    {
        bool known = false;
        for (const auto& [name, flag] : flags)
            if (key == name)
            {
                flag->store (text.getIntValue() != 0 || text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("true"));
                known = true;
            }
        if (! known)
            std::cerr << "no editor state " << key << "\n";
    }
}

juce::Image renderWindow (const snapshot::SceneOptions& options)
{
    VantrelProcessor processor;
    // Values are set before the signal prepares the processor, so its first block already runs
    // with them.
    applyParameters (processor, options.parameters);
    applyEditorState (processor, options.state);
    // Stays empty with --silent, and then nothing here prepares the processor or runs a block.
    std::optional<ShortSignal> signal;
    if (options.signal)
    {
        signal.emplace (processor, options.signalGain);
        // 12000 samples in whole blocks of 512 make 23 blocks, a little under a quarter of a
        // second.
        signal->process ((int) (0.25 * ShortSignal::rate) / ShortSignal::block);
    }

    std::vector<std::pair<juce::String, juce::Image>> pictures;
    // A reference, because the loop compares its address with the first element's to recognise the
    // first pass; comparing values would go wrong for a scale listed twice.
    for (float scale : options.scales)
    {
        const int percent = editorgeom::roundHalfEven (scale * 100.0f);
        processor.editorScale = percent;
        processor.row2Expanded = options.row2;
        // Each window reads (and so takes) the meters' peaks: play again before the next one.
        if (signal && &scale != &options.scales.front())
            signal->process ((int) (0.25 * ShortSignal::rate) / ShortSignal::block);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        if (auto* window = dynamic_cast<VantrelEditor*> (editor.get()))
        {
            if (options.hover.isNotEmpty())
            {
                juce::Slider* knob = nullptr;
                for (auto* k : window->knobsInBitOrder())
                    if (window->knobParameterId (*k) == options.hover)
                        knob = k;
                if (knob != nullptr)
                {
                    // No real pointer moves: the event is handed straight to the window, placed at
                    // the knob's centre in the knob's own coordinates.
                    const auto now = juce::Time::getCurrentTime();
                    const auto centre = knob->getLocalBounds().getCentre().toFloat();
                    window->mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {},
                                                          1.0f, 0.0f, 0.0f, 0.0f, 0.0f, knob, knob, now, centre, now, 1, false));
                }
                else
                    std::cerr << "no knob " << options.hover << "\n";
            }

            // Without a display the window is not showing, so a full refresh tick comes on
            // every 30th call, as for a hidden window. The signal goes on between full ticks.
            for (int full = 0; full < options.ticks; ++full)
            {
                // The first full tick shows the signal already played; each later one follows 3
                // more blocks, 1536 samples or 32 ms.
                if (signal && full > 0)
                    signal->process (3);
                for (int tick = 0; tick < 30; ++tick)
                    window->timerCallback();
            }
        }

        const juce::String caption = juce::String (percent) + " %  " + juce::String (editor->getWidth()) + " x "
                                     + juce::String (editor->getHeight()) + (options.row2 ? "  row 2 shown" : "");
        pictures.emplace_back (caption, snapshot::renderComponent (*editor, 1.0f));
        processor.editorBeingDeleted (editor.get()); // as a host's wrapper does
        // createEditorIfNeeded() returns the active editor while there is one, so the notice and
        // the deletion both come before the next scale asks for a new window.
        editor.reset();
    }
    processor.releaseResources();
    return snapshot::sideBySide (pictures);
}

const snapshot::SceneRegistration editorScene (
    "editor", "the whole window after a short signal (--scales, --row2, --set id=value, --silent, --gain, --ticks, "
    "--state editWhileBypassed|helpMode|showValues=1, --hover knobParameterId)", renderWindow);
} // namespace
