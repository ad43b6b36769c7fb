#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's needle meter. It also owns the one mapping from a level to a colour that
    every level, load and gain-reduction display of the window uses. */
class RmsMeter : public juce::Component
{
public:
    /** Colour of a level on the -36..+3 dB scale: blue up to -36 dB, yellow at -12, red at -6,
        light red from 0 dB up. A level that is not a number reads as the floor, so a broken
        measurement can never reach the colour arithmetic. */
    static juce::Colour getColourForDB (float dB);
};
