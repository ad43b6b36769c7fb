#pragma once

// A folder of its own for a test, a fixture or a whole test process. ctest runs tests in
// parallel processes, so a folder name chosen by looking for one that does not exist yet can
// be chosen twice, and one test's tear-down then deletes what another is using. mkdtemp
// creates the folder and picks its name in one step. Free of JUCE, so the host tests can use
// it as well.

#include <string>

namespace tarvo::test
{
class ScratchFolder
{
public:
    /** Creates "<parent>/<prefix>-XXXXXX"; the parent defaults to $TMPDIR, else /tmp. Throws
        std::system_error when the folder cannot be made, so no test writes to a path it
        does not own. */
    explicit ScratchFolder (const std::string& prefix = "tarvo-test", const std::string& parent = {});
    /** Removes the folder and everything in it, read-only folders included. */
    ~ScratchFolder();

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const std::string& path() const { return folder; }
    std::string file (const std::string& relative) const { return folder + "/" + relative; }

    /** Leaves the folder in place at the end (to look at what a failing test wrote). */
    void keep() { kept = true; }

private:
    std::string folder;
    bool kept = false;
};
} // namespace tarvo::test
