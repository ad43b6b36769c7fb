#include "editor/PresetFolderScan.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

namespace presetscan
{
namespace
{
/** The folder's path with every link resolved; empty when it cannot be resolved. */
juce::String canonicalPath (const juce::File& f)
{
    char* resolved = ::realpath (f.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    juce::String path = juce::String::fromUTF8 (resolved);
    std::free (resolved);
    return path;
}

bool isSameOrInside (const juce::String& outer, const juce::String& inner)
{
    return inner == outer || inner.startsWith (outer.endsWithChar ('/') ? outer : outer + "/");
}

void sortByPath (std::vector<juce::File>& files)
{
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
}

/** At most maxEntries entries of one folder (no recursion), of the kind asked for. */
std::vector<juce::File> list (const juce::File& folder, int whatToLookFor, const juce::String& wildcard, int maxEntries)
{
    std::vector<juce::File> found;
    int seen = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, wildcard, whatToLookFor))
    {
        if (++seen > maxEntries)
            break;
        found.push_back (entry.getFile());
    }
    sortByPath (found);
    return found;
}
} // namespace

Result scan (const juce::File& presetFolder, const juce::File& defaultFile, Limits limits)
{
    Result result;
    if (! presetFolder.isDirectory())
        return result;

    const int entryLimit = juce::jmax (0, limits.maxEntriesPerFolder);
    int filesLeft = juce::jmax (0, limits.maxFiles);
    const auto ownPath = canonicalPath (presetFolder);
    std::set<juce::String> listedFolders;

    // Hidden entries count like the others.
    const auto entries = list (presetFolder, juce::File::findFilesAndDirectories, "*", entryLimit);
    for (const auto& entry : entries)
    {
        if (filesLeft <= 0)
            break;
        if (! entry.isDirectory())
            continue;

        // A link back to the preset folder or above it would list the same files again (and
        // again, for a scan that went deeper); so would two links to one folder.
        const auto path = canonicalPath (entry);
        if (path.isEmpty() || (ownPath.isNotEmpty() && isSameOrInside (path, ownPath))
            || ! listedFolders.insert (path).second)
            continue;

        auto files = list (entry, juce::File::findFiles, "*.zvpd", entryLimit);
        if (files.empty())
            continue;
        if ((int) files.size() > filesLeft)
            files.resize ((size_t) filesLeft);
        filesLeft -= (int) files.size();
        result.subFolders.push_back ({ entry, std::move (files) });
    }

    if (filesLeft > 0)
    {
        const auto defaultPath = defaultFile.getFullPathName();
        for (const auto& file : list (presetFolder, juce::File::findFiles, "*.zvpd", entryLimit))
        {
            if (file.getFullPathName().equalsIgnoreCase (defaultPath))
                continue;
            if (filesLeft-- <= 0)
                break;
            result.topFiles.push_back (file);
        }
    }
    return result;
}
} // namespace presetscan
