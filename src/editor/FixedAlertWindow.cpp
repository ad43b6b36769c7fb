#include "editor/FixedAlertWindow.h"

#include "editor/PluginEditor.h"

void FixedAlertWindow::launch (FixedAlertWindow* dialog, std::function<void (int)> onResult)
{
    if (dialog == nullptr)
        return;

    juce::Component::SafePointer<FixedAlertWindow> safe (dialog);
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safe, onResult = std::move (onResult)] (int result) {
                                 auto* d = safe.getComponent();
                                 if (d == nullptr)
                                     return; // ended with its editor
                                 d->setLookAndFeel (nullptr);
                                 if (onResult)
                                     onResult (result);
                                 if (auto* stillThere = safe.getComponent())
                                     delete stillThere;
                             }),
                             true);
}

int FixedAlertWindow::endAllOwnedBy (const VantrelEditor& editor)
{
    juce::Array<juce::Component::SafePointer<FixedAlertWindow>> owned;

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* d = dynamic_cast<FixedAlertWindow*> (desktop.getComponent (i)))
            if (d->ownerEditor == &editor)
                owned.add (d);

    for (auto* child : editor.getChildren())
        if (auto* d = dynamic_cast<FixedAlertWindow*> (child))
            if (d->ownerEditor == &editor)
                owned.add (d);

    int ended = 0;
    for (auto& safe : owned)
    {
        if (auto* d = safe.getComponent())
        {
            // Deleting a modal component cancels its modal state; its callback, which holds it
            // only through a safe pointer, then finds nothing.
            d->setLookAndFeel (nullptr);
            d->ownerEditor = nullptr;
            delete d;
            ++ended;
        }
    }
    return ended;
}
