// The preset area: the preset box with its list (start-up preset, factory defaults, the 13
// factory presets and the user preset folder), the A/B slots with their swap and copy, and
// the Save, Load, Undo and Redo buttons.

#include "editor/PluginEditor.h"

#include "editor/PresetFolderScan.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "ui/ThemePalette.h"

#include <utility>

namespace
{
constexpr int userDefaultId = 1000, factoryDefaultId = 1, firstFactoryId = 2, firstUserFileId = 1001;
constexpr int presetRadioGroup = 500;

juce::File defaultPresetFile()
{
    return VantrelProcessor::getUserPresetDirectory().getChildFile ("User Default.zvpd");
}

presetscan::Result scanPresetFolder()
{
    return presetscan::scan (VantrelProcessor::getUserPresetDirectory(), defaultPresetFile());
}

/** The name shown for the current slot; the host's thread writes the names under the lock. */
void setActiveSlotName (VantrelProcessor& p, const juce::String& name)
{
    const juce::SpinLock::ScopedLockType lock (p.stateLock);
    (p.abSlotBActive.load() ? p.abPresetNameB : p.abPresetNameA) = name;
}

juce::String activeSlotName (VantrelProcessor& p)
{
    const juce::SpinLock::ScopedLockType lock (p.stateLock);
    return p.abSlotBActive.load() ? p.abPresetNameB : p.abPresetNameA;
}

/** The end of a Load dialog. Runs also when the window has closed meanwhile: the processor
    takes the file and the slot its name; an open window then shows it. A file that does not
    load is never shown as loaded: the window only rebuilds its list (the file may be gone). */
void loadChosenPresetFile (VantrelProcessor& processor, juce::Component::SafePointer<VantrelEditor> editor,
                           const juce::File& chosen)
{
    const bool loaded = processor.loadPresetFromPath (chosen);
    if (loaded)
        setActiveSlotName (processor, chosen.getFileNameWithoutExtension());

    if (auto* e = editor.getComponent())
    {
        if (! loaded)
            e->populatePresetBox();
        e->updatePresetButtons();
    }
}
} // namespace

//==============================================================================
void VantrelEditor::populatePresetBox()
{
    presetBox.clear (juce::dontSendNotification);
    presetBox.addItem ("User Default", userDefaultId);
    presetBox.addItem ("Factory Default", factoryDefaultId);

    const auto factory = FactoryPresets::getAll();
    if (! factory.empty())
    {
        presetBox.addSeparator();
        juce::PopupMenu menu;
        for (size_t i = 0; i < factory.size(); ++i)
            menu.addItem (firstFactoryId + (int) i, factory[i].name);
        presetBox.getRootMenu()->addSubMenu ("Factory", menu);
    }

    userPresetFiles.clear();
    const auto scan = scanPresetFolder();
    bool firstUserEntry = true;
    const auto separateOnce = [this, &firstUserEntry] {
        if (std::exchange (firstUserEntry, false))
            presetBox.addSeparator();
    };

    for (const auto& sub : scan.subFolders)
    {
        separateOnce();
        juce::PopupMenu menu;
        for (const auto& file : sub.files)
        {
            userPresetFiles.push_back (file);
            menu.addItem (userDefaultId + (int) userPresetFiles.size(), file.getFileNameWithoutExtension());
        }
        presetBox.getRootMenu()->addSubMenu (sub.folder.getFileName(), menu);
    }
    for (const auto& file : scan.topFiles)
    {
        separateOnce();
        userPresetFiles.push_back (file);
        presetBox.addItem (file.getFileNameWithoutExtension(), userDefaultId + (int) userPresetFiles.size());
    }

    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void VantrelEditor::updatePresetButtons()
{
    const bool slotB = processorRef.abSlotBActive.load();
    selectAnimated (abSlotToggle, slotB ? 1 : 0);

    // The first item carrying the slot's name (sub-menus included). A name the box does not
    // list (a file loaded from elsewhere) is still shown, as text; no name shows "Presets".
    const auto name = activeSlotName (processorRef);
    if (name.isEmpty())
        presetBox.setSelectedId (0, juce::dontSendNotification);
    else if (presetBox.getText() != name || presetBox.getSelectedId() == 0)
        presetBox.setText (name, juce::dontSendNotification);

    const juce::String text = slotB ? "B > A" : "A > B";
    if (copyABButton.getButtonText() != text)
        copyABButton.setButtonText (text);

    const bool flash = timerCache.copyFlashTicks >= 1;
    copyABButton.setColour (juce::TextButton::buttonColourId, flash ? theme::kAccent : theme::kUnsel);
    copyABButton.setColour (juce::TextButton::textColourOffId, flash ? juce::Colours::white : theme::kText);
}

void VantrelEditor::buildPresetPanel()
{
    presetPanel.clear();
    presetPanel.scrollOffset = 0.0f;
    presetPanel.contentHeight = 0.0f;
    const int selected = presetBox.getSelectedId();

    const auto addRow = [this, selected] (const juce::String& label, int id, const juce::String& section) {
        auto row = OptionsPanel::Item::make (label, OptionsPanel::Item::Radio, id == selected, presetRadioGroup, section);
        row.action = [this, id] { presetRowChosen (id); };
        presetPanel.items.push_back (std::move (row));
    };

    addRow ("User Default", userDefaultId, {});
    addRow ("Factory Default", factoryDefaultId, {});

    const auto factory = FactoryPresets::getAll();
    if (! factory.empty())
    {
        presetPanel.addSeparator ({});
        presetPanel.addSection ("Factory", "factory");
        for (size_t i = 0; i < factory.size(); ++i)
            addRow (factory[i].name, firstFactoryId + (int) i, "factory");
    }

    // Only files the box lists get a row (a file that appeared since is offered after the
    // next rebuild of the box).
    const auto rowIdOf = [this] (const juce::File& file) {
        for (size_t k = 0; k < userPresetFiles.size(); ++k)
            if (userPresetFiles[k].getFullPathName().equalsIgnoreCase (file.getFullPathName()))
                return firstUserFileId + (int) k;
        return 0;
    };

    const auto scan = scanPresetFolder();
    bool firstUserEntry = true;
    for (const auto& sub : scan.subFolders)
    {
        if (std::exchange (firstUserEntry, false))
            presetPanel.addSeparator ({});
        const auto key = "user_" + sub.folder.getFileName();
        presetPanel.addSection (sub.folder.getFileName(), key);
        for (const auto& file : sub.files)
            if (const int id = rowIdOf (file); id != 0)
                addRow (file.getFileNameWithoutExtension(), id, key);
    }
    for (const auto& file : scan.topFiles)
    {
        if (std::exchange (firstUserEntry, false))
            presetPanel.addSeparator ({});
        if (const int id = rowIdOf (file); id != 0)
            addRow (file.getFileNameWithoutExtension(), id, {});
    }

    const int W = getWidth();
    const float scale = (float) W / 1078.0f;
    presetPanel.scale = scale;
    presetPanel.width = scale > 0.0f ? (float) presetBox.getWidth() / scale : 0.0f;
    presetPanel.showAt (presetBox.getRight(), presetBox.getBottom() + juce::roundToInt ((float) W * 4.0f / 1078.0f),
                        getHeight());
}

void VantrelEditor::presetRowChosen (int id)
{
    bool applied = false;
    if (id == userDefaultId)
    {
        const auto file = defaultPresetFile();
        applied = file.existsAsFile() && processorRef.loadPresetFromPath (file);
    }
    else if (id >= firstUserFileId)
    {
        const auto k = (size_t) (id - firstUserFileId);
        applied = k < userPresetFiles.size() && processorRef.loadPresetFromPath (userPresetFiles[k]);
    }
    else if (id == factoryDefaultId || id >= firstFactoryId)
    {
        std::vector<std::pair<juce::String, float>> values;
        if (id != factoryDefaultId)
        {
            const auto factory = FactoryPresets::getAll();
            const auto i = (size_t) (id - firstFactoryId);
            if (i < factory.size())
                for (const auto& [paramId, value] : factory[i].params)
                    values.emplace_back (paramId, value);
            applied = i < factory.size();
        }
        else
        {
            applied = true;
        }

        if (applied)
        {
            beginOwnUndoTransaction();
            processorRef.applyFactoryPreset (values);
            closeOwnUndoTransaction();
        }
    }

    if (! applied)
    {
        // A file that is gone, unreadable or not a preset is not shown as loaded: the box
        // and the slot keep what they showed, and the list is read again.
        populatePresetBox();
        updatePresetButtons();
        if (presetPanel.isVisible())
            buildPresetPanel();
        return;
    }

    presetBox.setSelectedId (id, juce::dontSendNotification);
    setActiveSlotName (processorRef, presetBox.getText());
}

//==============================================================================
void VantrelEditor::abSlotClicked()
{
    processorRef.swapAbSlots();
    updatePresetButtons();
}

void VantrelEditor::copyABClicked()
{
    {
        // Not in the middle of a host's restore: the live state copied is the whole of one.
        const juce::ScopedLock replacing (processorRef.stateReplacementLock);
        const juce::SpinLock::ScopedLockType lock (processorRef.stateLock);
        const bool slotB = processorRef.abSlotBActive.load();
        auto live = processorRef.apvts.copyState();
        processorRef.serializeMuteFlags (live);
        (slotB ? processorRef.abSlotB : processorRef.abSlotA) = live;
        (slotB ? processorRef.abSlotA : processorRef.abSlotB) = live.createCopy();
        (slotB ? processorRef.abPresetNameA : processorRef.abPresetNameB) =
            slotB ? processorRef.abPresetNameB : processorRef.abPresetNameA;
    }

    timerCache.copyFlashTicks = 10;
    updatePresetButtons();
}

//==============================================================================
void VantrelEditor::presetSaveClicked()
{
    // The settings are taken at the click: what changes while the dialog is open is not saved.
    auto snapshot = processorRef.makePresetSnapshot();
    if (snapshot == nullptr)
        return;

    const auto folder = VantrelProcessor::getUserPresetDirectory();
    folder.createDirectory(); // a failure shows when the file is written

    const PresetChooserRequest request { "Save Preset", folder, "*.zvpd",
                                         juce::FileBrowserComponent::saveMode
                                             | juce::FileBrowserComponent::canSelectFiles };

    // The dialog's end holds the processor and its alive token, never the window (closing
    // the window ends the dialog as cancelled). The processor writes the file (asking before
    // it replaces one) and then has the list read again.
    launchPresetDialog (request, [processor = &processorRef, alive = processorRef.aliveFlag,
                                  snapshot] (const juce::File& chosen) {
        if (chosen != juce::File() && alive->load())
            processor->savePresetSnapshot (snapshot, chosen);
    });
}

void VantrelEditor::presetLoadClicked()
{
    auto folder = VantrelProcessor::getUserPresetDirectory();
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    const PresetChooserRequest request { "Load Preset", folder, "*.zvpd",
                                         juce::FileBrowserComponent::openMode
                                             | juce::FileBrowserComponent::canSelectFiles };

    // The dialog's end holds the processor and its alive token, and the window only through
    // a safe pointer (closing the window ends the dialog as cancelled).
    launchPresetDialog (request, [processor = &processorRef, alive = processorRef.aliveFlag,
                                  editor = juce::Component::SafePointer<VantrelEditor> (this)] (const juce::File& chosen) {
        if (! alive->load() || chosen == juce::File())
            return;
        loadChosenPresetFile (*processor, editor, chosen);
    });
}

void VantrelEditor::launchPresetDialog (const PresetChooserRequest& request,
                                        std::function<void (const juce::File& chosen)> done)
{
    if (launchPresetChooser)
    {
        launchPresetChooser (request, std::move (done));
        return;
    }

    // One dialog at a time: a new one ends the one before (its modal state normally
    // prevents that), answering it as cancelled.
    endPresetDialog();
    auto answer = std::make_shared<std::function<void (const juce::File&)>> (std::move (done));
    presetChooser = std::make_shared<juce::FileChooser> (request.title, request.folder, request.wildcard, true, false,
                                                         nullptr);
    presetChooserAnswer = answer;
    // The callback holds the answer only, never the chooser: the window owns the chooser.
    presetChooser->launchAsync (request.flags, [answer] (const juce::FileChooser& fc) {
        if (auto taken = std::exchange (*answer, nullptr))
            taken (fc.getResult());
    });
}

void VantrelEditor::endPresetDialog()
{
    auto answer = presetChooserAnswer != nullptr ? std::exchange (*presetChooserAnswer, nullptr)
                                                 : std::function<void (const juce::File&)>();
    presetChooserAnswer = nullptr;
    // Deleting the chooser takes its dialog off the desktop without calling back.
    presetChooser = nullptr;
    if (answer)
        answer (juce::File());
}

void VantrelEditor::undoClicked()
{
    // Changes not yet in the history go in first, so Undo reverts the latest action.
    processorRef.apvts.copyState();
    if (processorRef.undoManager.undo())
        timerCache.undoFlashTicks = 10;
}

void VantrelEditor::redoClicked()
{
    processorRef.apvts.copyState();
    if (processorRef.undoManager.redo())
        timerCache.redoFlashTicks = 10;
}
