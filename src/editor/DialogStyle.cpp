/*
 * Gives an alert window the theme's colours and builds the text of the About box; the two
 * functions are independent of each other.
 */
#include "editor/DialogStyle.h"

#include "ui/ThemePalette.h"

namespace dialogstyle
{
void apply (juce::AlertWindow& dialog)
{
    using namespace theme;
    // The cast picks the 0 to 255 overload of withAlpha; 0xe0 is 224 of 255, about 88 % opaque.
    dialog.setColour (juce::AlertWindow::backgroundColourId, kBg.withAlpha ((juce::uint8) 0xe0));
    dialog.setColour (juce::AlertWindow::textColourId, kText);
    dialog.setColour (juce::AlertWindow::outlineColourId, kDivider);
    // Looks at direct children only, and the cast passes over those that are not text buttons.
    for (auto* child : dialog.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->setColour (juce::TextButton::buttonColourId, kUnsel);
            button->setColour (juce::TextButton::textColourOffId, kAccent);
        }
}

juce::String aboutMessage (const juce::String& version, const juce::String& build)
{
    juce::String firstLine = "Version " + version;
    if (build != "0")
        firstLine << " (build " << build << ")";
    return firstLine + "\n\nAnalog Line Amplifier Emulation Plugin\nPowered by original analog modeling technology";
}
} // namespace dialogstyle
