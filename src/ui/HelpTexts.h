#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>

/** The texts of the window's help mode. A key is the parameter ID of the control a text
    documents, or a role name for a control without a parameter ("rmsMeter", "settings", ...).
    Every text is an English paragraph, a blank line and a Japanese paragraph. */
struct HelpTexts
{
    using Table = std::unordered_map<juce::String, juce::String>;

    /** A new table with all 52 entries. */
    static Table create();

    /** The process-wide table, built on first use; never changed afterwards. A key that is not
        in it has no help. */
    static const Table& get();
};
