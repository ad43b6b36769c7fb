#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VantrelEditor;

/** The editor's dialog: an alert window that cannot be dragged by its body and knows the
    editor that opened it, so that the editor can keep it centred and end it when the window
    closes. */
class FixedAlertWindow : public juce::AlertWindow
{
public:
    FixedAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType,
                      juce::Component* owner = nullptr)
        : juce::AlertWindow (title, message, iconType, owner), messageText (message)
    {
    }
    ~FixedAlertWindow() override = default;

    /** The editor the dialog belongs to (not owned); set by the code that opens it. */
    VantrelEditor* ownerEditor = nullptr;

    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}

    /** Draws the message with its Japanese paragraphs in the Japanese face (the framework's
        own layout has one font for the whole message, and the Latin face has no Japanese). */
    void paint (juce::Graphics&) override;

    /** Grows the dialog, and moves its buttons down, when the message laid out as paint draws
        it needs more height than the framework measured. Call after the buttons are added. */
    void fitMessage();

    /** The title and message as paint lays them out at a width; false when the message holds
        no Japanese (or the look-and-feel has no Japanese face) and the framework's own layout
        serves. */
    bool layOutMessage (juce::TextLayout& layout, float width);

    /** The message the dialog was made with. */
    const juce::String& getMessageText() const noexcept { return messageText; }

    /** Enters the modal state asynchronously, taking the focus. When the dialog is dismissed,
        its look-and-feel is detached, onResult runs with the button's value and the dialog is
        deleted, once. A dialog its editor ends (endAllOwnedBy) is answered with cancelResult
        instead, so whoever waits for the answer always gets exactly one. */
    static void launch (FixedAlertWindow* dialog, std::function<void (int)> onResult);

    /** The answer a dialog gives when its window closes under it: the value of its Cancel
        button (its only button for a plain message). Every dialog of the window uses 0. */
    static constexpr int cancelResult = 0;

    /** Ends every dialog whose ownerEditor is the given editor (on the desktop or a child of
        it): detaches its look-and-feel, deletes it and then answers it with cancelResult. The
        editor calls this on teardown, before its look-and-feel goes. Returns how many were
        ended. */
    static int endAllOwnedBy (const VantrelEditor& editor);

private:
    juce::String messageText;
    // Who waits for the answer; emptied by the first answer, so there is never a second.
    std::function<void (int)> pendingAnswer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedAlertWindow)
};
