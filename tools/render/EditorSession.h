#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarvo::render
{
/** Runs a scripted session with the hosted plug-in's editor in a real window on the display,
    one step per line (blank lines and lines starting with '#' are skipped):

        open                  open the editor in a window; wait until it shows a painted editor
        close                 close the window (the editor is deleted), then let events run 300 ms
        click X Y             left click at design units (X, Y) of the editor (scaled by its width)
        double-click X Y      the same, twice quickly
        move X Y              move the pointer there
        key NAME              a key press (X keysym name, e.g. Return, Escape, ctrl+a)
        type TEXT             type the text
        wait MS               let events run for MS milliseconds
        wait-size W H         let events run until the editor is W x H pixels (at most 30 s)
        open-dialog X Y NAME  click at (X, Y) until a window whose name contains NAME shows
        click-in NAME FX FY   a click at a fraction (0..1) of a named window's width and height
                              (the newest such window, once its place settled)
        open-dialog-in WINDOW FX FY NAME
                              click-in WINDOW FX FY until a window whose name contains NAME shows
        shot NAME FILE        what a named window shows, as a PNG
        expect-window NAME    a window whose name contains NAME shows within 30 s
        expect-no-window NAME no window whose name contains NAME shows (after 300 ms)
        windows               print the visible windows' ids and names, and the focused one
        report LABEL          print LABEL_editor=WxH (the editor), LABEL_window=WxH (its X window),
                              LABEL_view=WxH (the largest window below it: an embedded plug-in
                              view) and LABEL_view_min / LABEL_view_max (the size hints of the
                              first window below it that has them)

    Input goes through xdotool (real X input, as a user's). Every step prints "step=N TEXT" as
    it starts. Returns false, with the reason in error, at the first step that fails. The
    editor is closed again before returning. */
bool runEditorSession (juce::AudioPluginInstance& instance, const juce::StringArray& steps, juce::String& error);
} // namespace tarvo::render
