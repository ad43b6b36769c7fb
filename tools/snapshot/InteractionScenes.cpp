// Scenes of the window's menus and dialogs: the settings menu (with its Window Size sub-panel
// open), the preset list, the About dialog, the Professional Mode warning, the alert for an
// invalid preset name and the value-edit field, at each asked scale.

#include "Scenes.h"

#include "editor/EditorGeometry.h"
#include "editor/FixedAlertWindow.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetFiles.h"

#include <functional>

namespace
{
using Action = std::function<void (VantrelEditor&)>;

/** The window at each scale with something opened on it; extra returns a picture to lay over
    the window's centre (a dialog, which is a window of its own). */
juce::Image renderWith (const snapshot::SceneOptions& options, const Action& action,
                        const std::function<juce::Image (VantrelEditor&)>& extra = {})
{
    // Of the options just the scales and row2 are used: no signal is processed, and --set,
    // --state, --ticks and --hover have no effect on these scenes. One processor serves every
    // scale.
    VantrelProcessor processor;
    processor.updateAvailable = true;
    processor.latestVersion = "1.8.0";

    std::vector<std::pair<juce::String, juce::Image>> pictures;
    for (float scale : options.scales)
    {
        const int percent = editorgeom::roundHalfEven (scale * 100.0f);
        processor.editorScale = percent;
        processor.row2Expanded = options.row2;

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto* window = dynamic_cast<VantrelEditor*> (editor.get());
        // A scale whose editor is not of this type is left out of the picture.
        if (window == nullptr)
            continue;
        // Thirty calls make one full refresh of a window that is not showing. It runs before the
        // action, so the picture holds what the action left behind.
        for (int tick = 0; tick < 30; ++tick)
            window->timerCallback();

        action (*window);
        // The window is pictured before the dialog is opened. The dialog is a window of its own,
        // so a snapshot of the editor does not contain it.
        auto picture = snapshot::renderComponent (*window, 1.0f);
        if (extra)
        {
            const auto over = extra (*window);
            juce::Graphics g (picture);
            // Centred in pixels: a 400 pixel dialog on a 1000 pixel window starts at 300. A larger
            // one gets a negative offset and loses its edges; an invalid image draws nothing.
            g.drawImageAt (over, (picture.getWidth() - over.getWidth()) / 2, (picture.getHeight() - over.getHeight()) / 2);
        }

        pictures.emplace_back (juce::String (percent) + " %", picture);
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
    return snapshot::sideBySide (pictures);
}

void openSettingsWithWindowSizes (VantrelEditor& e)
{
    // Comes first because the loop below searches the rows of the panel this opens.
    e.settingsClicked();
    // The kind is checked too, since rows inside a section can carry the same key as its heading.
    // The sub-panel is opened by row index, not by key.
    for (size_t i = 0; i < e.settingsPanel.items.size(); ++i)
        if (e.settingsPanel.items[i].sectionKey == "windowSize" && e.settingsPanel.items[i].kind == OptionsPanel::Item::Section)
            e.settingsPanel.showSubPanelForSection ((int) i);
}

void openValueField (VantrelEditor& e)
{
    e.processorRef.showValues = true;
    // The event names the window as its component, so the zone's centre is taken as window
    // coordinates; the 2 near the end of the event is the click count of a double click.
    const auto at = e.footerBars.ceilingZone.getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    e.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, &e, &e, now, at, now, 2, false));
}

/** The dialog the window has just opened (the current modal component), as a picture. */
juce::Image openDialog()
{
    // Relies on the opening call having returned with the dialog still modal. With no modal
    // component an invalid image comes back, and the window is shown without an overlay.
    if (auto* dialog = juce::Component::getCurrentlyModalComponent())
        return dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f);
    return {};
}

juce::Image aboutDialog (VantrelEditor& e)
{
    e.showProductInfoDialog();
    return openDialog();
}

juce::Image invalidNameAlert (VantrelEditor& e)
{
    e.showPresetPrompt (tarvo::presetfiles::invalidNameMessage(), false, {});
    // The picture is taken before the alerts end, because openDialog() finds the alert through its
    // modal state. Ending them keeps this alert from still being open when the next scale is
    // drawn.
    auto picture = openDialog();
    FixedAlertWindow::endAllOwnedBy (e);
    return picture;
}

juce::Image professionalWarning (VantrelEditor& e)
{
    // The warning comes once per process: arm it for every scale.
    VantrelProcessor::professionalWarningShown = false;
    e.modelToggleSelected (2, false);
    return openDialog();
}

const snapshot::SceneRegistration settingsScene ("settings-menu", "the settings menu with the Window Size sub-panel",
                                                 [] (const snapshot::SceneOptions& o) {
                                                     return renderWith (o, openSettingsWithWindowSizes);
                                                 });
const snapshot::SceneRegistration presetScene ("preset-list", "the preset list below the preset box",
                                               [] (const snapshot::SceneOptions& o) {
                                                   // The row is chosen first, so the list is built with
                                                   // that choice already made.
                                                   return renderWith (o, [] (VantrelEditor& e) {
                                                       e.presetRowChosen (3);
                                                       e.buildPresetPanel();
                                                   });
                                               });
const snapshot::SceneRegistration aboutScene ("about-dialog", "the About dialog over the window",
                                              [] (const snapshot::SceneOptions& o) {
                                                  // The empty action leaves the window plain; the
                                                  // dialog comes from the second callable, after the
                                                  // window's picture.
                                                  return renderWith (o, [] (VantrelEditor&) {}, aboutDialog);
                                              });
const snapshot::SceneRegistration warningScene ("pro-warning", "the Professional Mode warning over the window",
                                                [] (const snapshot::SceneOptions& o) {
                                                    return renderWith (o, [] (VantrelEditor&) {}, professionalWarning);
                                                });
const snapshot::SceneRegistration nameAlertScene ("name-alert", "the alert for a preset name that cannot be a file name",
                                                  [] (const snapshot::SceneOptions& o) {
                                                      return renderWith (o, [] (VantrelEditor&) {}, invalidNameAlert);
                                                  });
const snapshot::SceneRegistration valueEditScene ("value-edit", "the value field opened on the ceiling bar",
                                                  [] (const snapshot::SceneOptions& o) {
                                                      return renderWith (o, openValueField);
                                                  });
} // namespace
