#pragma once

#include <string>
#include <vector>

namespace tarvo::test
{
/** Runs one test of this test program (usually a DISABLED_ one that only runs as a child)
    in a child process, with this process's environment minus the variables named in
    `remove` and plus the "NAME=value" entries of `add`. For settings a process reads once.
    True when the child ran and exited with 0. */
bool runTestInChild (const std::string& testName, const std::vector<std::string>& remove,
                     const std::vector<std::string>& add);
} // namespace tarvo::test
