// Builds the fuzzers' seed corpora from the embedded resources: the small documents as
// they are, the large curve sets cut down to a few short curves so that the fuzzers
// spend their time on structure rather than on parsing megabytes.
//
// usage: tarvo_fuzz_seeds <resources dir> <corpus dir>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{
// Returns the raw bytes, with no newline translation. A file that cannot be opened yields an empty
// string, so callers test for existence first.
std::string readFile (const fs::path& p)
{
    std::ifstream in (p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile (const fs::path& p, const std::string& text)
{
    // An output stream does not create missing folders, so the target's subfolder has to exist
    // before the open.
    fs::create_directories (p.parent_path());
    std::ofstream (p, std::ios::binary) << text;
}

// Takes the document by value, so the caller can shrink the same parsed file twice. points must be
// at least 2, because the sampling divides by points - 1.
Json shrinkCurves (Json doc, std::size_t keepCurves, std::size_t points)
{
    auto& curves = doc["curves"];
    Json kept = Json::array();
    // The stride spreads the picks over the set: 12 curves with keepCurves 5 give a stride of 2
    // and indices 0, 2, 4, 6, 8. The size test on kept stops the loop before index 10.
    for (std::size_t i = 0; i < curves.size() && kept.size() < keepCurves; i += std::max<std::size_t> (1, curves.size() / keepCurves))
    {
        Json c = curves[i];
        for (const char* key : { "curve", "curve_f1" })
        {
            if (! c.contains (key))
                continue;
            Json shortTable = Json::array();
            const auto& full = c[key];
            // Samples at even spacing with both end points kept: 1024 entries and 3 points read
            // indices 0, 511 and 1023.
            for (std::size_t k = 0; k < points; ++k)
                shortTable.push_back (full[k * (full.size() - 1) / (points - 1)]);
            c[key] = shortTable;
        }
        kept.push_back (c);
    }
    curves = kept;
    // Keeps the declared length in step with the shortened tables.
    doc["table_size"] = points;
    return doc;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: tarvo_fuzz_seeds <resources dir> <corpus dir>\n";
        return 2;
    }
    const fs::path res = argv[1];
    const fs::path out = argv[2];
    int written = 0;

    const auto copy = [&] (const char* file, const char* target)
    {
        // An absent resource is skipped silently and not counted.
        if (fs::exists (res / file))
        {
            writeFile (out / target / file, readFile (res / file));
            ++written;
        }
    };

    for (const char* f : { "model_tube_R_lstm_sd.json", "model_trans_A_lstm_sd.json", "default_model.json" })
        copy (f, "lstm");
    for (const char* f : { "film_tube_R_10L8ch.json", "film_trans_B_10L8ch.json", "film_trans_A.json" })
        copy (f, "film");
    for (const char* f : { "filter_coefficients.json", "expansion_diff_hardware.json" })
        copy (f, "tables");

    for (const char* f : { "static_curves_tube_R.json", "static_curves_trans_A.json" })
    {
        if (! fs::exists (res / f))
            continue;
        const auto doc = Json::parse (readFile (res / f));
        writeFile (out / "curves" / (std::string ("small_") + f), shrinkCurves (doc, 5, 32).dump());
        writeFile (out / "curves" / (std::string ("tiny_") + f), shrinkCurves (doc, 2, 3).dump());
        written += 2;
    }

    // A few hand-made edge documents for every target.
    for (const char* target : { "lstm", "film", "curves", "tables" })
    {
        writeFile (out / target / "empty_object.json", "{ }");
        writeFile (out / target / "nested.json", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]");
        // 1e39 fits a double but exceeds the float range, and the 1e300 values exceed every
        // standard integer type, so narrowing conversions get exercised.
        writeFile (out / target / "numbers.json", "{\"__metadata__\":{\"norm_factor\":1e39,\"num_layers\":-1e300},\"table_size\":1e300}");
    }

    std::cout << "seeds from " << written << " resource files\n";
    return 0;
}
