#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The user preset folder as the preset box and the preset list show it: its sub-folders
    (one level, in path order, each with its ".zvpd" files) and then its own ".zvpd" files,
    without the start-up preset. Sorting ignores letter case. */
namespace presetscan
{
struct SubFolder
{
    juce::File folder;
    std::vector<juce::File> files; // never empty
};

struct Result
{
    std::vector<SubFolder> subFolders;
    std::vector<juce::File> topFiles;
};

/** Bounds that keep a strange folder (a huge one, a link loop, a network mount) from holding
    up the window: entries read from any one folder, and preset files listed in all. */
struct Limits
{
    int maxEntriesPerFolder = 4096;
    int maxFiles = 1000;
};

/** Scans the folder. A folder that does not exist gives an empty result. Deeper folders are
    never entered; a sub-folder that is the preset folder itself, one of its parents, or a
    folder already listed (through a symbolic link) is skipped. The default file is left out
    of the top-level files (compared by full path, ignoring case). */
Result scan (const juce::File& presetFolder, const juce::File& defaultFile, Limits limits = {});
} // namespace presetscan
