// The built plug-in runs on any x86-64: code for AVX2 or AVX-512 exists only in the model
// kernels' own units, which run after the start-up choice found those instruction sets.
// Two ways it could leak out of them: a function the linker may merge with a baseline copy
// (an inline function or template the unit defines with external or weak linkage), or code
// that runs before the choice (a static initialiser). The units' objects in the plug-in's
// library are checked for both.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace
{
using namespace tarvo::hosttest;

/** A VEX or EVEX encoded instruction (AVX and later), a mask register or a 256/512-bit
    register, in a line of objdump's disassembly ("  addr:\tmnemonic operands"). */
bool usesAvx (const std::string& line)
{
    const auto tab = line.find ('\t');
    if (tab == std::string::npos)
        return false;
    const std::string text = line.substr (tab + 1);
    const bool vexMnemonic = text.size() > 1 && text[0] == 'v' && text.compare (0, 3, "ver") != 0;
    const bool maskRegister = text.compare (0, 4, "kmov") == 0 || text.find ("%k1") != std::string::npos;
    return vexMnemonic || maskRegister || text.find ("%ymm") != std::string::npos || text.find ("%zmm") != std::string::npos;
}

struct Unit
{
    const char* member;     // object file in the library
    const char* nameSpace;  // where all of its code lives
    const char* getter;     // its one external function
};

TEST (InstructionSets, AvxCodeStaysInTheKernelUnits)
{
    const auto ar = findExecutable ("ar"), nm = findExecutable ("nm"), objdump = findExecutable ("objdump");
    if (ar.empty() || nm.empty() || objdump.empty())
        GTEST_SKIP() << "binutils (ar, nm, objdump) are not installed";
    ScratchFolder scratch ("tarvo-isa");

    const Unit units[] = { { "KernelsAvx2.cpp.o", "tarvo::kernels::avx2::", "tarvo::kernels::avx2Table()" },
                           { "KernelsAvx512.cpp.o", "tarvo::kernels::avx512::", "tarvo::kernels::avx512Table()" } };
    for (const auto& unit : units)
    {
        SCOPED_TRACE (unit.member);
        const auto extracted = runProcess ({ ar, "p", TARVO_SHARED_CODE_ARCHIVE, unit.member }, {}, std::chrono::seconds (60));
        ASSERT_TRUE (extracted.ok() && ! extracted.out.empty()) << "no " << unit.member << " in the library: " << extracted.describe();
        const auto object = scratch.file (unit.member);
        std::ofstream (object, std::ios::binary) << extracted.out;

        // Linkable definitions: the table getter and the exception personality's data word.
        const auto symbols = runProcess ({ nm, "-C", "--defined-only", object }, {}, std::chrono::seconds (60));
        ASSERT_TRUE (symbols.ok()) << symbols.describe();
        std::istringstream lines (symbols.out);
        bool getterFound = false;
        for (std::string line; std::getline (lines, line);)
        {
            // "address type name"; lower-case types are local to the object
            const auto typeAt = line.find (' ');
            if (typeAt == std::string::npos || typeAt + 3 > line.size())
                continue;
            const char type = line[typeAt + 1];
            const std::string name = line.substr (typeAt + 3);
            if (type >= 'a' && type <= 'z' && type != 'u' && type != 'v' && type != 'w')
                continue;
            if (name == unit.getter)
                getterFound = true;
            else
                EXPECT_EQ (name.rfind ("DW.ref.", 0), 0u) << "linkable definition: " << line;
        }
        EXPECT_TRUE (getterFound) << unit.getter;

        // AVX code only in the unit's own namespace (not, say, in a static initialiser).
        const auto code = runProcess ({ objdump, "-d", "--no-show-raw-insn", "-C", object }, {}, std::chrono::seconds (60));
        ASSERT_TRUE (code.ok()) << code.describe();
        std::istringstream disassembly (code.out);
        std::string function;
        int avxFunctions = 0;
        bool counted = false;
        for (std::string line; std::getline (disassembly, line);)
        {
            if (! line.empty() && line.back() == ':' && line.find (" <") != std::string::npos)
            {
                function = line.substr (line.find (" <") + 2);
                counted = false;
            }
            else if (usesAvx (line) && ! counted)
            {
                counted = true;
                ++avxFunctions;
                EXPECT_NE (function.find (unit.nameSpace), std::string::npos) << "AVX code in " << function;
            }
        }
        EXPECT_GT (avxFunctions, 0) << "no AVX code at all: was the unit built with its flags?";
    }
}
} // namespace
