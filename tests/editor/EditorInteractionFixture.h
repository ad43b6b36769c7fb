#pragma once

#include "InteractionTestSupport.h"

namespace interactiontest
{
/** A window test that also starts from a plain interaction state: no preferences, no mutes,
    empty A/B slots, no undo history, no update known, every model loaded as built. */
class InteractionTest : public EditorWindowTest
{
protected:
    void SetUp() override { resetState(); }

    /** The processor back to the start state (also between the cases of a table). */
    void resetState()
    {
        EditorWindowTest::SetUp();
        auto& p = *processor;
        for (auto* flag : { &p.editWhileBypassed, &p.showValues, &p.proPlusEnabled, &p.clipBiasMode, &p.bounceAutoOS,
                            &p.muteExpansion, &p.muteLfo, &p.muteHyst, &p.muteBloom, &p.muteClipCh, &p.muteClipSym,
                            &p.muteDryWet, &p.updateAvailable })
            flag->store (false);
        p.refLevel = 1;
        p.bounceModel = 0;
        p.latestVersion = {};
        p.updateUrl = {};
        p.abSlotA = {};
        p.abSlotB = {};
        p.abPresetNameA = {};
        p.abPresetNameB = {};
        p.maxOsOrder = 2;
        p.rateClass = 2;
        p.apvts.copyState();
        p.undoManager.clearUndoHistory();
    }

    /** The window at 100 %, on the desktop (so input can come through its peer), its first
        refresh tick done. */
    VantrelEditor& openShown (bool row2 = false)
    {
        open (100, row2, true);
        editor->timerCallback();
        return *editor;
    }

    /** A real press, drag and release on the window itself, in window coordinates. */
    void pressOnWindow (juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        editor->mouseDown (mouseEventAt (*editor, p.toFloat(), mods));
    }
    void dragOnWindow (juce::Point<int> p)
    {
        editor->mouseDrag (mouseEventAt (*editor, p.toFloat()));
    }
    void releaseOnWindow (juce::Point<int> p) { editor->mouseUp (mouseEventAt (*editor, p.toFloat(), {})); }

    /** A press on a listened child as the framework delivers it to the window. */
    void pressOn (juce::Component& child, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        editor->mouseDown (mouseEventAt (child, child.getLocalBounds().getCentre().toFloat(), mods));
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor->apvts.getParameter (id); }
    float normalised (const char* id) { return param (id).getValue(); }
};

inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys ctrlClick { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };
} // namespace interactiontest
