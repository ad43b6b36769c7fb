// The About dialog and the home button's link to the maker's catalogue page.

#include "editor/PluginEditor.h"

#include "editor/DialogStyle.h"
#include "editor/FixedAlertWindow.h"
#include "editor/WebLinks.h"
#include "processor/UpdateCheck.h"

// Shows a modest About box built from the product version and build number, and opens the
// catalogue page through the web link helper. The dialog gets its look and style before its
// message is fitted, and is centred last because centring uses its current width and height.
void VantrelEditor::showProductInfoDialog()
{
    auto* dialog = new FixedAlertWindow ("Tarvo Vantrel",
                                         dialogstyle::aboutMessage (tarvo::update::kProductVersion, tarvo::update::kBuildNumber),
                                         juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->ownerEditor = this;
    dialog->setLookAndFeel (&lookAndFeel);
    // Escape presses this button too, so both ways out return 0.
    dialog->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialogstyle::apply (*dialog);
    dialog->fitMessage();
    dialog->centreAroundComponent (this, dialog->getWidth(), dialog->getHeight());
    FixedAlertWindow::launch (dialog, {});
}

void VantrelEditor::openCataloguePage()
{
    weblinks::open (weblinks::cataloguePage());
}
