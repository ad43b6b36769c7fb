#pragma once

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace tarvo::hosttest
{
enum class Format { vst3, lv2 };

inline const char* formatName (Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

inline std::string vst3Bundle()
{
    // The library sits in <bundle>/Contents/x86_64-linux.
    const std::string dir = TARVO_VST3_BINARY_DIR;
    return dir + "/../..";
}

inline std::string lv2Bundle() { return TARVO_LV2_BUNDLE_DIR; }

inline std::string lv2Folder()
{
    const std::string bundle = lv2Bundle();
    return bundle.substr (0, bundle.find_last_of ('/'));
}

inline std::string pluginArgument (Format f) { return f == Format::vst3 ? vst3Bundle() : lv2Bundle(); }

/** A scratch folder with its own HOME for every child: the plug-in writes preset files
    under ~/.config on construction, and JUCE's LV2 host also scans ~/.lv2. */
class ScratchHome
{
public:
    ScratchHome() : scratch ("tarvo-host")
    {
        EXPECT_EQ (mkdir (home().c_str(), 0755), 0) << home();
    }

    std::string home() const { return scratch.file ("home"); }
    std::string file (const std::string& name) const { return scratch.file (name); }
    Environment environment() const
    {
        Environment env { { "HOME", home() }, { "LV2_PATH", std::nullopt } };
        for (const auto& [name, value] : extraEnvironment)
            env[name] = value;
        return env;
    }

    /** More variables for every child (a test's own choice, such as the GPU switch's driver). */
    Environment extraEnvironment;

    /** Runs the renderer with the given arguments; a generous deadline covers sanitizer builds. */
    ProcessResult render (std::vector<std::string> args) const
    {
        args.insert (args.begin(), TARVO_RENDER_EXE);
        return runProcess (args, environment(), std::chrono::seconds (240));
    }

    ProcessResult renderWith (Format f, std::vector<std::string> args) const
    {
        args.insert (args.begin(), { "--plugin", pluginArgument (f) });
        return render (std::move (args));
    }

private:
    ScratchFolder scratch;
};

/** The ID a VST3 host sees for a parameter: JUCE's VST3 wrapper publishes
    juce::String::hashCode() of the declared ID with the top bit cleared. */
inline std::string vst3IdFor (const std::string& id)
{
    std::uint32_t hash = 0;
    for (const unsigned char c : id)
        hash = hash * 31u + c;
    return std::to_string (hash & 0x7fffffffu);
}

inline std::string formatParamName (const ::testing::TestParamInfo<Format>& info) { return formatName (info.param); }
} // namespace tarvo::hosttest
