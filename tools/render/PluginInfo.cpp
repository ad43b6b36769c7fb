/*
 * Sets, restores, saves and lists the parameters and state of a hosted plug-in. A set request goes
 * from setParameter to findParameter for the lookup and, for plain values, through
 * plainToNormalised before the host's value changes. applyStateActions runs such requests in list
 * order and puts a settle around loads and saves, since a value set on the host may not reach the
 * plug-in until blocks have run. Nothing is kept here between calls: failures come back as false
 * with a text in error. settle prepares and releases the instance itself, so no other thread may
 * be processing it meanwhile.
 */
#include "PluginInfo.h"

#include "PluginHost.h"

#include <cmath>
#include <iostream>

namespace tarvo::render
{
namespace
{
// Above this many steps a "discrete" parameter is really a fine-grained continuous one.
constexpr int maxIndexedSteps = 1000;

// plainToNormalised and printInfo both divide by steps - 1, so the lower limit of 2 keeps that
// divisor at 1 or more. Both use this one test, so a parameter printed with a step count is
// exactly one that accepts an index.
bool takesStepIndex (const juce::AudioProcessorParameter& param)
{
    const auto steps = param.getNumSteps();
    return param.isDiscrete() && steps >= 2 && steps <= maxIndexedSteps;
}

void printLine (const juce::String& line)
{
    std::cout << line << '\n';
}

// Layouts other than these three take JUCE's description, which may hold spaces, so the bus lines
// quote the result. The layout lines only pass mono and stereo and can print it bare.
juce::String layoutName (const juce::AudioChannelSet& set)
{
    if (set.isDisabled())
        return "disabled";
    if (set == juce::AudioChannelSet::mono())
        return "mono";
    if (set == juce::AudioChannelSet::stereo())
        return "stereo";
    return set.getDescription();
}

/** The "leading number" of a displayed value, or nothing if the text starts otherwise. */
std::optional<double> leadingNumber (const juce::String& text)
{
    const auto t = text.trimStart();
    // The first character is tested because getDoubleValue returns 0 for text without a number:
    // "Off" would pass for a real 0. "50.0 %" gives 50, as the parser stops at the unit.
    if (t.isEmpty() || ! (juce::CharacterFunctions::isDigit (t[0]) || t[0] == '-' || t[0] == '+' || t[0] == '.'))
        return std::nullopt;
    return t.getDoubleValue();
}
} // namespace

// Backslashes are doubled first; done later, that step would also double the ones added for quotes
// and newlines.
juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

juce::String vst3ParameterIdFor (const juce::String& pluginParameterId)
{
    // The cast to unsigned keeps the printed number from being negative: a hash of -1 becomes
    // 2147483647.
    const auto hash = (juce::uint32) pluginParameterId.hashCode() & 0x7fffffffu;
    return juce::String (hash);
}

// Walks the parameters in order and returns the first match, still owned by the instance, or
// nullptr. The suffix forms need a separator before the ID, so "Link" does not match an ID ending
// in "tubeLink".
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
{
    const auto vst3Id = vst3ParameterIdFor (id);

    for (auto* p : instance.getParameters())
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        if (hosted == nullptr)
            continue;

        const auto hostId = hosted->getParameterID();
        if (hostId == id || hostId == vst3Id || hostId.endsWith (":" + id) || hostId.endsWith ("#" + id)
            || hostId.endsWith ("/" + id))
            return p;
    }
    return nullptr;
}

// Use normalised only when this returns true: the continuous path writes it before its check can
// still refuse the value.
bool plainToNormalised (const juce::AudioProcessorParameter& param, double plain, float& normalised, juce::String& error)
{
    const auto name = param.getName (100);

    if (takesStepIndex (param))
    {
        const auto steps = param.getNumSteps();
        // The floor comparison refuses fractions and also NaN, which is unequal to itself. With 3
        // steps only 0, 1 and 2 pass.
        if (plain != std::floor (plain) || plain < 0.0 || plain > steps - 1)
        {
            error = "parameter '" + name + "' takes a step index from 0 to " + juce::String (steps - 1)
                    + ", got " + juce::String (plain);
            return false;
        }
        // Spreads the indices evenly over 0 to 1: with 3 steps, index 1 gives 0.5 and index 2
        // gives 1.
        normalised = (float) (plain / (steps - 1));
        return true;
    }

    // Zeros go before the point, so 2.5 becomes "2.5" and 10 goes from "10.000000" over "10." to
    // "10"; the point shields the zeros in front of it.
    const auto text = juce::String (plain, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // Clamping alone would hide a value out of range, but the check below catches it: 12 on a
    // range of 0 to 10 comes back as 10 and is refused.
    normalised = juce::jlimit (0.0f, 1.0f, param.getValueForText (text));

    // The value must come back as the number that was asked for (to the display's precision).
    const auto shown = param.getText (normalised, 100);
    const auto back = leadingNumber (shown);
    // A display with one decimal is off by up to 0.05, hence 0.051 with a little room for float
    // error. Above 510 the relative part takes over: 20000 may differ by 2.
    const auto tolerance = std::max (0.051, 1.0e-4 * std::abs (plain));
    if (! back || std::abs (*back - plain) > tolerance)
    {
        error = "parameter '" + name + "' cannot be set to " + text + " by plain value (it then shows '" + shown
                + "'); out of range, or use --set-norm";
        return false;
    }
    return true;
}

namespace
{
// Leaves the instance released, so a caller that wants to process afterwards must prepare it
// again. The buffer serves input and output in place and therefore has the larger of the two
// channel counts, at least one.
void settle (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    prepareKeepingValues (instance, sampleRate, blockSize);
    juce::AudioBuffer<float> silence (std::max (1, std::max (instance.getTotalNumInputChannels(),
                                                             instance.getTotalNumOutputChannels())),
                                      blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 2; ++i) // one block takes the host's values in, the next brings the plug-in's back
    {
        // processBlock leaves its output in this buffer, so without the clear the second block
        // would be fed the first one's output.
        silence.clear();
        instance.processBlock (silence, midi);
    }
    instance.releaseResources();
}
} // namespace

// On failure no parameter has been changed. The new value is only set on the host's side;
// applyStateActions runs blocks to carry it over.
bool setParameter (juce::AudioPluginInstance& instance, const juce::String& id, double value, bool plain,
                   juce::String& error)
{
    auto* param = id.isEmpty() ? instance.getBypassParameter() : findParameter (instance, id);
    if (param == nullptr)
    {
        error = id.isEmpty() ? juce::String ("the plug-in has no bypass parameter") : "no parameter with ID '" + id + "'";
        return false;
    }

    // This cast is the final value for normalised requests and for the bypass parameter, even when
    // plain is true; otherwise plainToNormalised replaces it.
    float normalised = (float) value;
    if (plain && ! id.isEmpty() && ! plainToNormalised (*param, value, normalised, error))
        return false;

    param->setValueNotifyingHost (normalised);
    return true;
}

// Stops at the first failure: earlier actions stay in force, files already saved remain, and the
// closing settle is not run.
bool applyStateActions (juce::AudioPluginInstance& instance, const std::vector<StateAction>& actions,
                        double sampleRate, int blockSize, juce::String& error)
{
    for (const auto& action : actions)
    {
        switch (action.kind)
        {
            case StateAction::Kind::setPlain:
            case StateAction::Kind::setNormalised:
                if (! setParameter (instance, action.parameterId, action.value,
                                    action.kind == StateAction::Kind::setPlain, error))
                    return false;
                break;

            case StateAction::Kind::loadState:
            {
                juce::MemoryBlock data;
                // An empty file counts as unreadable, so the plug-in is never handed a state of
                // zero bytes.
                if (! action.file.loadFileAsData (data) || data.isEmpty())
                {
                    error = "cannot read state file " + action.file.getFullPathName();
                    return false;
                }
                // Values set before must reach the plug-in first, or they would land on top
                // of the restored state afterwards.
                settle (instance, sampleRate, blockSize);
                instance.setStateInformation (data.getData(), (int) data.getSize());
                // Brings the restored values back to the host's parameters, so that a following
                // set or save starts from them.
                settle (instance, sampleRate, blockSize);
                break;
            }

            case StateAction::Kind::saveState:
            {
                // A set just before this action may still wait on the host's side; without these
                // blocks the saved state could hold the older value.
                settle (instance, sampleRate, blockSize);
                juce::MemoryBlock data;
                instance.getStateInformation (data);
                // Must come before the write: replaceWithData deletes the target file when given
                // no bytes.
                if (data.isEmpty())
                {
                    error = "the plug-in returned an empty state";
                    return false;
                }
                if (! action.file.replaceWithData (data.getData(), data.getSize()))
                {
                    error = "cannot write state file " + action.file.getFullPathName();
                    return false;
                }
                break;
            }
        }
    }

    // Carries over sets at the end of the list, which no later load or save would flush. With no
    // actions the instance is left unprepared, as it came.
    if (! actions.empty())
        settle (instance, sampleRate, blockSize);
    return true;
}

void printInfo (juce::AudioPluginInstance& instance, const juce::String& formatName)
{
    const auto description = instance.getPluginDescription();
    auto* bypass = instance.getBypassParameter();

    printLine ("plugin name=" + quoted (instance.getName()) + " format=" + formatName
               + " manufacturer=" + quoted (description.manufacturerName)
               + " version=" + quoted (description.version)
               + " double_precision=" + juce::String ((int) instance.supportsDoublePrecisionProcessing())
               + " accepts_midi=" + juce::String ((int) instance.acceptsMidi())
               + " produces_midi=" + juce::String ((int) instance.producesMidi())
               + " parameters=" + juce::String (instance.getParameters().size())
               + " bypass_index=" + juce::String (bypass != nullptr ? bypass->getParameterIndex() : -1));

    for (const bool isInput : { true, false })
        for (int b = 0; b < instance.getBusCount (isInput); ++b)
        {
            const auto* bus = instance.getBus (isInput, b);
            printLine (juce::String ("bus dir=") + (isInput ? "in" : "out") + " index=" + juce::String (b)
                       + " name=" + quoted (bus->getName())
                       + " channels=" + juce::String (bus->getNumberOfChannels())
                       + " layout=" + quoted (layoutName (bus->getCurrentLayout()))
                       + " enabled=" + juce::String ((int) bus->isEnabled()));
        }

    // Which main-bus pairs the plug-in accepts; asked before any prepare, while the
    // instance is inactive, which is when formats answer from the plug-in itself.
    if (instance.getBusCount (true) >= 1 && instance.getBusCount (false) >= 1)
    {
        const auto current = instance.getBusesLayout();
        for (const auto& [in, out] : { std::pair { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
                                       std::pair { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
                                       std::pair { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
                                       std::pair { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() } })
        {
            // Each pair starts from a fresh copy and replaces only bus 0 on either side, so the
            // answer holds with the other buses, such as a side-chain, as they are now.
            auto layout = current;
            layout.inputBuses.getReference (0) = in;
            layout.outputBuses.getReference (0) = out;
            printLine ("layout in=" + layoutName (in) + " out=" + layoutName (out)
                       + " supported=" + juce::String ((int) instance.checkBusesLayoutSupported (layout)));
        }
        instance.setBusesLayout (current);
    }

    for (auto* p : instance.getParameters())
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        const auto steps = p->getNumSteps();
        const bool indexed = takesStepIndex (*p);

        // The texts at 0 and 1 show the range in the plug-in's own units. steps=0 tells the reader
        // that plain values go through the text parser instead of being a step index.
        auto line = "param index=" + juce::String (p->getParameterIndex())
                    + " id=" + quoted (hosted != nullptr ? hosted->getParameterID() : juce::String (p->getParameterIndex()))
                    + " name=" + quoted (p->getName (100))
                    + " label=" + quoted (p->getLabel())
                    + " default=" + juce::String (p->getDefaultValue(), 6)
                    + " default_text=" + quoted (p->getText (p->getDefaultValue(), 100))
                    + " value=" + juce::String (p->getValue(), 6)
                    + " value_text=" + quoted (p->getText (p->getValue(), 100))
                    + " min_text=" + quoted (p->getText (0.0f, 100))
                    + " max_text=" + quoted (p->getText (1.0f, 100))
                    + " steps=" + juce::String (indexed ? steps : 0)
                    + " automatable=" + juce::String ((int) p->isAutomatable())
                    + " bypass=" + juce::String ((int) (p == bypass));

        // Asks for the text at the same k / (steps - 1) that plainToNormalised computes, so a
        // label's position, counted from 0, is the index to pass. The limit of 32 keeps the line
        // readable.
        if (indexed && steps <= 32)
        {
            juce::StringArray choices;
            for (int k = 0; k < steps; ++k)
                choices.add (p->getText ((float) k / (float) (steps - 1), 100));
            line << " choices=" << quoted (choices.joinIntoString ("|"));
        }
        printLine (line);
    }
}
} // namespace tarvo::render
