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
    using juce::AlertWindow::AlertWindow;
    ~FixedAlertWindow() override = default;

    /** The editor the dialog belongs to (not owned); set by the code that opens it. */
    VantrelEditor* ownerEditor = nullptr;

    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}

    /** Enters the modal state asynchronously, taking the focus. When the dialog is dismissed,
        its look-and-feel is detached, onResult runs with the button's value and the dialog is
        deleted, once. The callback holds the dialog only through a safe pointer, so a dialog
        that its editor ended (and deleted) meanwhile leads to nothing. */
    static void launch (FixedAlertWindow* dialog, std::function<void (int)> onResult);

    /** Ends every dialog whose ownerEditor is the given editor (on the desktop or a child of
        it): detaches its look-and-feel and deletes it. The editor calls this on teardown,
        before its look-and-feel goes. Returns how many were ended. */
    static int endAllOwnedBy (const VantrelEditor& editor);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedAlertWindow)
};
