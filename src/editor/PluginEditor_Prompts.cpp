// The preset prompts while the window is open. The native boxes draw with the framework's
// default font, which has no Japanese, so the Japanese half of their bilingual messages would
// show as empty boxes; the window's own dialogs draw it in the Japanese face.

#include "editor/PluginEditor.h"

#include "editor/DialogStyle.h"
#include "editor/FixedAlertWindow.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetFiles.h"

void VantrelEditor::installPresetPrompts()
{
    if (processorRef.presetPrompts == nullptr || ! processorRef.presetPrompts->native)
        return; // somebody else's prompts (a test, a host integration) stay

    auto fallback = processorRef.presetPrompts;
    auto prompts = std::make_shared<tarvo::PresetPrompts>();
    const juce::Component::SafePointer<VantrelEditor> editor (this);

    // A save can answer after the window closed: then the native boxes ask instead.
    prompts->warn = [editor, fallback] (const juce::String& message)
    {
        if (auto* e = editor.getComponent())
            e->showPresetPrompt (message, false, {});
        else
            fallback->warn (message);
    };
    prompts->confirmReplace = [editor, fallback] (const juce::File& existing, std::function<void (bool)> reply)
    {
        if (auto* e = editor.getComponent())
            e->showPresetPrompt (tarvo::presetfiles::replaceQuestion (existing), true,
                                 [reply = std::move (reply)] (int result) { reply (result == 1); });
        else
            fallback->confirmReplace (existing, std::move (reply));
    };
    replacedPrompts = processorRef.presetPrompts;
    windowPrompts = prompts;
    processorRef.presetPrompts = std::move (prompts);
}

void VantrelEditor::removePresetPrompts()
{
    if (windowPrompts != nullptr && processorRef.presetPrompts == windowPrompts)
        processorRef.presetPrompts = replacedPrompts;
    windowPrompts = nullptr;
    replacedPrompts = nullptr;
}

void VantrelEditor::showPresetPrompt (const juce::String& message, bool askReplace, std::function<void (int)> onResult)
{
    auto* dialog = new FixedAlertWindow ("Tarvo Vantrel", message,
                                         askReplace ? juce::MessageBoxIconType::QuestionIcon
                                                    : juce::MessageBoxIconType::WarningIcon,
                                         nullptr);
    dialog->ownerEditor = this;
    dialog->setLookAndFeel (&lookAndFeel);
    if (askReplace)
    {
        dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }
    else
        dialog->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialogstyle::apply (*dialog);
    dialog->fitMessage();
    dialog->centreAroundComponent (this, dialog->getWidth(), dialog->getHeight());
    FixedAlertWindow::launch (dialog, std::move (onResult));
}
