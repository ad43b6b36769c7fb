#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look shared by the window's dialogs (About, the Professional Mode warning). */
namespace dialogstyle
{
/** Dark translucent background, the theme's text and divider colours, and every button in
    the unselected colour with accent text. Call after the buttons were added. */
void apply (juce::AlertWindow& dialog);

/** The About message: "Version <v> (build <b>)" (the build part left out for build "0"),
    a blank line and the two lines of description. */
juce::String aboutMessage (const juce::String& version, const juce::String& build);
} // namespace dialogstyle
