// The built plug-in runs on any x86-64: code for AVX2 or AVX-512 exists only in the model
// kernels' own units, which run after the start-up choice found those instruction sets. An
// inline function or template compiled there and merged by the linker with the baseline
// copy would show up here as a vector instruction in a function outside those units.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <sstream>

namespace
{
using namespace tarvo::hosttest;

std::string vst3Library()
{
    const std::string dir = TARVO_VST3_BINARY_DIR;
    std::string found;
    if (DIR* d = opendir (dir.c_str()))
    {
        while (const dirent* e = readdir (d))
        {
            const std::string name = e->d_name;
            if (name.size() > 3 && name.compare (name.size() - 3, 3, ".so") == 0)
                found = dir + "/" + name;
        }
        closedir (d);
    }
    return found;
}

/** A VEX or EVEX encoded instruction (AVX and later) or a 256/512-bit register. */
bool usesAvx (const std::string& line)
{
    // objdump: "  addr:\tmnemonic operands"
    const auto tab = line.find ('\t');
    if (tab == std::string::npos)
        return false;
    const std::string text = line.substr (tab + 1);
    const bool vexMnemonic = text.size() > 1 && text[0] == 'v' && text.compare (0, 3, "ver") != 0;
    const bool maskRegister = text.compare (0, 4, "kmov") == 0 || text.find ("%k1") != std::string::npos;
    return vexMnemonic || maskRegister || text.find ("%ymm") != std::string::npos || text.find ("%zmm") != std::string::npos;
}

bool inKernelUnit (const std::string& function)
{
    for (const char* ns : { "tarvo::kernels::avx2::", "tarvo::kernels::avx512::" })
        if (function.find (ns) != std::string::npos)
            return true;
    return false;
}

TEST (InstructionSets, AvxCodeStaysInTheKernelUnits)
{
    const auto objdump = findExecutable ("objdump");
    if (objdump.empty())
        GTEST_SKIP() << "objdump (binutils) is not installed";
    const auto library = vst3Library();
    ASSERT_FALSE (library.empty()) << "no VST3 library in " << TARVO_VST3_BINARY_DIR;

    const auto r = runProcess ({ objdump, "-d", "--no-show-raw-insn", "-C", library }, {}, std::chrono::minutes (5));
    ASSERT_TRUE (r.ok()) << r.describe();

    std::set<std::string> outside;
    int kernelFunctions = 0;
    std::string function;
    bool counted = false;
    std::istringstream lines (r.out);
    for (std::string line; std::getline (lines, line);)
    {
        if (! line.empty() && line.back() == ':' && line.find (" <") != std::string::npos)
        {
            function = line.substr (line.find (" <") + 2);
            counted = false;
            continue;
        }
        if (! usesAvx (line))
            continue;
        if (inKernelUnit (function))
        {
            kernelFunctions += counted ? 0 : 1;
            counted = true;
        }
        else
        {
            outside.insert (function);
        }
    }

    EXPECT_GT (kernelFunctions, 0) << "the AVX kernels are missing: were their units built with their flags?";
    std::string list;
    for (const auto& f : outside)
        list += "\n  " + f;
    EXPECT_TRUE (outside.empty()) << outside.size() << " functions outside the kernel units use AVX:" << list;
}
} // namespace
