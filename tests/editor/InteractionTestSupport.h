#pragma once

// Helpers of the interaction tests: presses and releases delivered through the window's peer
// (so the framework finds the control under the mouse, runs its own handlers and then the
// listening window's, as with real input), gesture counting, a scratch preset folder, and the
// call-out box of the value field.

#include "EditorTestSupport.h"

#include <map>

namespace interactiontest
{
using namespace editortest;

/** Mouse input through the window's peer: needs a window on the desktop (open with shown). */
class PeerMouse
{
public:
    explicit PeerMouse (juce::Component& window) : peer (window.getPeer()) {}

    bool ready() const { return peer != nullptr; }

    void press (juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        send (p, mods);
    }

    void move (juce::Point<int> p, juce::ModifierKeys mods = {}) { send (p, mods); }

    void release (juce::Point<int> p, juce::ModifierKeys keys = {})
    {
        send (p, keys.withoutMouseButtons());
    }

    void click (juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        move (p, mods.withoutMouseButtons());
        press (p, mods);
        release (p, mods);
    }

    /** Two clicks close together in time and place. */
    void doubleClick (juce::Point<int> p)
    {
        click (p);
        click (p);
    }

    /** Lets the next click count as a new single click, not as part of a double click. */
    void pause() { time += 1000; }

private:
    void send (juce::Point<int> p, juce::ModifierKeys mods)
    {
        time += 20;
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods, 1.0f, 0.0f, time);
    }

    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
};

/** The centre of a child control in the window's coordinates. */
inline juce::Point<int> centreOf (const juce::Component& c)
{
    return c.getBounds().getCentre();
}

/** Counts a parameter's gestures and value changes. */
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    int begins = 0, ends = 0, changes = 0;
    bool open = false;     // a gesture has begun and not ended
    bool changedOutside = false; // a value change came while no gesture was open

private:
    void parameterValueChanged (int, float) override
    {
        ++changes;
        changedOutside = changedOutside || ! open;
    }
    void parameterGestureChanged (int, bool starting) override
    {
        (starting ? begins : ends) += 1;
        open = starting;
    }

    juce::AudioProcessorParameter& parameter;
};

/** The preset folder of this test process (HOME is a scratch folder), emptied on creation and
    removed again afterwards except for what the processor writes at start-up. */
class PresetFolder
{
public:
    PresetFolder()
    {
        folder = VantrelProcessor::getUserPresetDirectory();
        keepDefault = folder.getChildFile ("User Default.zvpd").loadFileAsString();
        keepVocal = folder.getChildFile ("Vocal").getChildFile ("Vocal Chain.zvpd").loadFileAsString();
        folder.deleteRecursively();
        folder.createDirectory();
    }

    ~PresetFolder()
    {
        folder.deleteRecursively();
        folder.createDirectory();
        if (keepDefault.isNotEmpty())
            folder.getChildFile ("User Default.zvpd").replaceWithText (keepDefault);
        if (keepVocal.isNotEmpty())
        {
            folder.getChildFile ("Vocal").createDirectory();
            folder.getChildFile ("Vocal").getChildFile ("Vocal Chain.zvpd").replaceWithText (keepVocal);
        }
    }

    juce::File file (const juce::String& relative) const { return folder.getChildFile (relative); }

    /** A preset file setting some parameters (plain values). */
    juce::File writePreset (const juce::String& relative, const std::map<juce::String, float>& values,
                            const juce::String& rootTag = "Parameters") const
    {
        juce::XmlElement root (rootTag);
        for (const auto& [id, v] : values)
        {
            auto* p = root.createNewChildElement ("PARAM");
            p->setAttribute ("id", id);
            p->setAttribute ("value", (double) v);
        }
        auto f = file (relative);
        f.getParentDirectory().createDirectory();
        root.writeTo (f);
        return f;
    }

    juce::File folder;

private:
    juce::String keepDefault, keepVocal;
};

/** The value field of the open call-out box of a window, or null. */
inline juce::TextEditor* openValueField (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            if (box->isVisible())
                for (auto* inner : box->getChildren())
                    if (auto* field = dynamic_cast<juce::TextEditor*> (inner))
                        return field;
    return nullptr;
}

/** Types text into a field key by key, as a user does (input restrictions apply). */
inline void typeInto (juce::TextEditor& field, const juce::String& text)
{
    for (auto c : text)
        field.keyPressed (juce::KeyPress ((int) c, {}, c));
}
} // namespace interactiontest
