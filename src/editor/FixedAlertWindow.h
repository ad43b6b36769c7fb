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
        deleted, once. The callback holds the dialog only through a safe pointer, so a dialog
        that its editor ended (and deleted) meanwhile leads to nothing. */
    static void launch (FixedAlertWindow* dialog, std::function<void (int)> onResult);

    /** Ends every dialog whose ownerEditor is the given editor (on the desktop or a child of
        it): detaches its look-and-feel and deletes it. The editor calls this on teardown,
        before its look-and-feel goes. Returns how many were ended. */
    static int endAllOwnedBy (const VantrelEditor& editor);

private:
    juce::String messageText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedAlertWindow)
};
