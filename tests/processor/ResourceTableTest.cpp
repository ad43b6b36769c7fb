// The embedded resource table: lookup by name, the file-name table, that the embedded
// bytes are the files in resources/, and the reading service on top of it.

#include "models/ResourceAccess.h"

#include "BinaryData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

// The folder comes from a macro fixed at compile time, so the embedded bytes are compared with the
// source tree and not with a copy beside the test program.
const fs::path resourceDir = fs::path (TARVO_SOURCE_DIR) / "resources";

std::string readFile (const fs::path& p)
{
    // Binary mode matters on Windows, where text mode would turn "\r\n" into "\n" and the size
    // would no longer match the embedded bytes.
    std::ifstream in (p, std::ios::binary);
    std::ostringstream s;
    // A file that can't be opened, like an empty one, puts no characters into the stream, so the
    // result is an empty string and no error is raised here.
    s << in.rdbuf();
    return s.str();
}

// "Play-Regular.ttf" -> "PlayRegular_ttf"
std::string resourceNameOf (std::string file)
{
    std::string out;
    // Letter case and underscores stay as they are: "default_model.json" becomes
    // "default_model_json". Dropping the hyphen loses information, so two file names that differ
    // only by a hyphen would share one resource name.
    for (char c : file)
        if (c != '-')
            out += c == '.' ? '_' : c;
    return out;
}

// These 25 names serve two checks: each must be listed in the table, and their number must equal
// the number of .json files in resources/. A JSON file added to or removed from that folder
// therefore needs the same change here.
const char* const modelDocumentNames[] = {
    "default_model_json", "model_tube_R_lstm_sd_json", "model_trans_A_lstm_sd_json", "model_trans_B_lstm_sd_json",
    "model_tube_R_lstm_sd_64_json", "model_trans_A_lstm_sd_64_json", "model_trans_B_lstm_sd_64_json",
    "model_tube_R_lstm_sd_96_json", "model_trans_A_lstm_sd_96_json", "model_trans_B_lstm_sd_96_json",
    "filter_coefficients_json", "clipper_params_json", "static_curves_tube_R_json", "static_curves_trans_A_json",
    "static_curves_trans_B_json", "expansion_diff_hardware_json", "film_tube_R_json", "film_trans_A_json",
    "film_trans_B_json", "film_tube_R_plus_json", "film_trans_A_plus_json", "film_trans_B_plus_json",
    "film_tube_R_10L8ch_json", "film_trans_A_10L8ch_json", "film_trans_B_10L8ch_json",
};
} // namespace

TEST (ResourceTable, EveryListedResourceIsFoundByItsName)
{
    // An empty table would let the loop below pass without checking anything, so it ends the test
    // here.
    ASSERT_GT (BinaryData::namedResourceListSize, 0);
    std::set<std::string> names;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* name = BinaryData::namedResourceList[i];
        // The start value is negative so that a lookup which finds the data but leaves the size
        // unwritten fails the check for a positive size.
        int size = -1;
        const char* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr) << name;
        EXPECT_GT (size, 0) << name;
        // insert reports false for a name already in the set, which is how a duplicate entry shows
        // up.
        EXPECT_TRUE (names.insert (name).second) << "listed twice: " << name;
        // The name list and the file-name list are parallel: index i must describe the same
        // resource in both.
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (name), BinaryData::originalFilenames[i]);
        EXPECT_EQ (resourceNameOf (BinaryData::originalFilenames[i]), name);
    }

    for (const char* name : modelDocumentNames)
        EXPECT_TRUE (names.count (name)) << name;
    for (const char* name : { "PlayRegular_ttf", "PlayBold_ttf", "ipaexg_ttf" })
        EXPECT_TRUE (names.count (name)) << name;
}

TEST (ResourceTable, EmbeddedBytesAreTheFilesInResources)
{
    // Counts the JSON files compared, so that a folder with too few or too many of them can't pass
    // unnoticed.
    int checked = 0;
    for (const auto& entry : fs::directory_iterator (resourceDir))
    {
        // The comparison covers the JSON documents; files with another extension, such as the
        // fonts, are passed over.
        if (entry.path().extension() != ".json")
            continue;
        const auto file = entry.path().filename().string();
        const auto name = resourceNameOf (file);
        int size = 0;
        const char* data = BinaryData::getNamedResource (name.c_str(), size);
        ASSERT_NE (data, nullptr) << file;
        const auto onDisk = readFile (entry.path());
        // This has to stop the test on a mismatch, because memcmp below reads onDisk.size() bytes
        // from the embedded data and would run past its end if that were shorter.
        ASSERT_EQ ((size_t) size, onDisk.size()) << file;
        EXPECT_EQ (std::memcmp (data, onDisk.data(), onDisk.size()), 0) << file;
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (name.c_str()), file.c_str());
        ++checked;
    }
    EXPECT_EQ (checked, (int) std::size (modelDocumentNames));
}

TEST (ResourceTable, NamesThatAreNotInTheTableFindNothing)
{
    const char* const misses[] = {
        "",                        // hashes to 0
        "default_model.json",      // a file name, not a resource name
        "Default_model_json",      // other letter case
        "DEFAULT_MODEL_JSON",
        "default_model_json ",
        "default_model",
        "Play-Regular.ttf",
        "ipaexg.ttf",
    };
    for (const char* name : misses)
    {
        // Starts at a value no miss may leave behind: the lookup itself must write the 0, so a
        // caller that ignores the null pointer still sees no bytes.
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr) << name;
    }

    int size = 123;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (ResourceTable, OriginalFileNames)
{
    // The hyphen in "Play-Bold.ttf" can't be worked out from "PlayBold_ttf", so the original name
    // has to come from the table.
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("PlayBold_ttf"), "Play-Bold.ttf");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("PlayRegular_ttf"), "Play-Regular.ttf");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("ipaexg_ttf"), "ipaexg.ttf");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("filter_coefficients_json"), "filter_coefficients.json");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("IBMPlexSansJPRegular_ttf"), nullptr);
}

TEST (ResourceTable, FontsAreTrueTypeFiles)
{
    for (const char* name : { "PlayRegular_ttf", "PlayBold_ttf", "ipaexg_ttf" })
    {
        int size = 0;
        const auto* data = reinterpret_cast<const unsigned char*> (BinaryData::getNamedResource (name, size));
        ASSERT_NE (data, nullptr) << name;
        // Guards the reads of the first four bytes below.
        ASSERT_GT (size, 4) << name;
        // A font file opens with a four-byte tag: 0, 1, 0, 0 for TrueType outlines or "OTTO" for
        // PostScript ones. Either is accepted.
        const bool trueType = data[0] == 0 && data[1] == 1 && data[2] == 0 && data[3] == 0;
        const bool openTypeOutlines = std::memcmp (data, "OTTO", 4) == 0;
        EXPECT_TRUE (trueType || openTypeOutlines) << name;
    }
}

//==============================================================================
// Reading a resource as JSON, through the substitution seam the loading tests use.
TEST (ResourceReading, ShortMissingOrMalformedResourcesReadAsAnEmptyObject)
{
    using tarvo::models::loadBinaryJson;
    using tarvo::resources::ScopedSubstitution;
    const char* name = "filter_coefficients_json";

    // The embedded document must have content, or the empty results further down would prove
    // nothing about the substitutions.
    ASSERT_FALSE (loadBinaryJson (name).empty());
    // Being an object is checked apart from being empty, because a null JSON value also counts as
    // empty.
    EXPECT_TRUE (loadBinaryJson ("no_such_resource").is_object());
    EXPECT_TRUE (loadBinaryJson ("no_such_resource").empty());
    EXPECT_TRUE (loadBinaryJson (nullptr).empty());

    struct Case
    {
        // No value stands for a resource that isn't there at all, while an empty string is a
        // resource with zero bytes.
        std::optional<std::string> bytes;
        nlohmann::json expected;
    };
    // The pair "[]" and "[ ]" shows where parsing starts: two bytes give an empty object, three
    // give the array. Cut-off text and text with a comment also fall back to the empty object, but
    // a valid document need not be an object, as " 7 " reads as the number 7.
    const Case cases[] = {
        { std::nullopt, nlohmann::json::object() },
        { std::string(), nlohmann::json::object() },
        { std::string ("{}"), nlohmann::json::object() },
        { std::string ("[]"), nlohmann::json::object() }, // two bytes: not parsed
        { std::string ("{ }"), nlohmann::json::object() },
        { std::string ("[ ]"), nlohmann::json::array() },
        { std::string ("{\"a\": 1"), nlohmann::json::object() },
        { std::string ("/* c */ {\"a\": 1}"), nlohmann::json::object() },
        { std::string ("{\"a\": 1}"), nlohmann::json { { "a", 1 } } },
        { std::string (" 7 "), nlohmann::json (7) },
    };
    for (const auto& c : cases)
    {
        // Lives for one round of the loop, so its end removes the substitution before the next
        // case installs its own.
        ScopedSubstitution sub (name, c.bytes);
        EXPECT_EQ (loadBinaryJson (name), c.expected) << c.bytes.value_or ("<missing>");
        if (! c.bytes.has_value())
        {
            EXPECT_EQ (tarvo::resources::find (name).data, nullptr);
        }
    }

    // Substitutions are gone again: the embedded document reads as before.
    const auto again = loadBinaryJson (name);
    EXPECT_TRUE (again.contains ("tube_lpf"));
}
