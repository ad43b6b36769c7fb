// The constructor's model phase with the embedded resources, and with single documents
// replaced or removed: every expectation comes from the files in resources/.

#include "processor/PluginProcessor.h"

#include "models/ResourceAccess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bitset>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Json = nlohmann::json;

// Reads the source tree at run time, not the embedded copy, so comparing it with a processor also
// checks what was embedded. A file that cannot be opened gives empty text, and parse then throws,
// which fails the test.
Json resourceFile (const std::string& file)
{
    std::ifstream in (std::string (TARVO_SOURCE_DIR) + "/resources/" + file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return Json::parse (s.str());
}

// A missing factor reads as null and get throws, so it cannot pass as zero. Converting to float
// here allows exact comparison with the processor's float fields.
float normOf (const std::string& file)
{
    return resourceFile (file)["__metadata__"]["norm_factor"].get<float>();
}

// An absent flag counts as false.
bool residualOf (const std::string& file)
{
    return resourceFile (file)["__metadata__"].value ("residual", false);
}

// The values index both Availability and familyNames, so they must run from zero without gaps and
// familyCount must stay last.
enum Family
{
    tube32, trans32, tube64, trans64, tube96, trans96,
    filmTube, filmTrans, plusTube, plusTrans, minusTube, minusTrans,
    curvesTube, curvesA, curvesB, expansion,
    familyCount
};

// Indexed by Family: a new family needs its name here at the same position, because describe reads
// up to familyCount.
const char* const familyNames[] = {
    "tube32", "trans32", "tube64", "trans64", "tube96", "trans96",
    "filmTube", "filmTrans", "plusTube", "plusTrans", "minusTube", "minusTrans",
    "curvesTube", "curvesA", "curvesB", "expansion",
};

using Availability = std::bitset<familyCount>;

// Gathers the processor's separate flags into one value, so a single comparison covers all
// families. The trans families have one flag for patterns A and B together, so losing either
// pattern makes the whole pair unavailable.
Availability availabilityOf (const VantrelProcessor& p)
{
    Availability a;
    a[tube32] = p.tubeLstm32Loaded;
    a[trans32] = p.transLstm32Loaded;
    a[tube64] = p.tubeLstm64Loaded;
    a[trans64] = p.transLstm64Loaded;
    a[tube96] = p.tubeLstm96Loaded;
    a[trans96] = p.transLstm96Loaded;
    a[filmTube] = p.filmTubeLoaded;
    a[filmTrans] = p.filmTransLoaded;
    a[plusTube] = p.filmPlusTubeLoaded;
    a[plusTrans] = p.filmPlusTransLoaded;
    a[minusTube] = p.filmMinusTubeLoaded;
    a[minusTrans] = p.filmMinusTransLoaded;
    // Curve families count as available only with both a valid set and computed make-up gains.
    a[curvesTube] = p.tubeCurveSet.valid && ! p.tubeGainComp.empty();
    a[curvesA] = p.transACurveSet.valid && ! p.transAGainComp.empty();
    a[curvesB] = p.transBCurveSet.valid && ! p.transBGainComp.empty();
    a[expansion] = p.expansionDiffValid;
    return a;
}

// Turns the bits into names so a failed comparison can be read directly. With tube32 and curvesA
// cleared the result is "unavailable: tube32, curvesA".
std::string describe (const Availability& a)
{
    std::string s;
    for (int f = 0; f < familyCount; ++f)
        if (! a[(size_t) f])
            s += std::string (s.empty() ? "" : ", ") + familyNames[f];
    return s.empty() ? "everything loaded" : "unavailable: " + s;
}

// Make-up gains computed straight from a curve file: unity mean gain at +-0.12589 on
// the curve itself, read by linear interpolation between its points.
std::vector<float> expectedGains (const std::string& file)
{
    const auto doc = resourceFile (file);
    // One length serves the whole file: the declared size, cut down to the shortest curve, with a
    // non-empty curve_f1 counted too. A single short curve thus changes how positions are scaled
    // for the others.
    int n = doc.value ("table_size", 2048);
    for (const auto& c : doc["curves"])
    {
        n = std::min (n, (int) c["curve"].size());
        if (c.contains ("curve_f1") && ! c["curve_f1"].empty())
            n = std::min (n, (int) c["curve_f1"].size());
    }

    std::vector<float> gains;
    for (const auto& c : doc["curves"])
    {
        const auto y = c["curve"].get<std::vector<double>>();
        // Maps x from -1..1 onto index 0..n-1. With n = 2048, x = 0.12589 gives 0.562945 * 2047 =
        // 1152.35, so the result lies 35% of the way from point 1152 to 1153. It reads one point
        // beyond i, so x must stay below 1.
        const auto at = [&] (double x)
        {
            const double pos = (0.5 * x + 0.5) * (n - 1);
            const int i = (int) pos;
            const double t = pos - i;
            return y[(size_t) i] + t * (y[(size_t) i + 1] - y[(size_t) i]);
        };
        const double s = std::abs (at (0.12589)) + std::abs (at (-0.12589));
        // The mean gain is s / 0.25178, the same as s * 3.9717214, and the make-up gain is its
        // inverse. Outputs of +-0.25178 give s = 0.50356, a mean gain of 2 and a make-up of 0.5. A
        // nearly silent curve gets 1 instead of a huge gain.
        gains.push_back (s * 3.9717214 > 1e-6 ? (float) (0.25178 / s) : 1.0f);
    }
    return gains;
}

// A failed size check returns from this helper alone, so the calling test goes on to its next
// file.
void expectGainsFromFile (const std::vector<float>& actual, const std::string& file)
{
    const auto expected = expectedGains (file);
    ASSERT_EQ (actual.size(), expected.size()) << file;
    // The tolerance is relative, 0.1% of the expected gain: 0.0005 for a gain of 0.5.
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR (actual[k], expected[k], 1e-3 * expected[k]) << file << " curve " << k;
}

// Exact comparison works because both sides convert the same JSON number to float. The base values
// equal the working ones here because nothing has changed them since construction.
void expectFilterValuesFromFile (const VantrelProcessor& p)
{
    const auto doc = resourceFile ("filter_coefficients.json");
    EXPECT_EQ (p.lpfQ, doc["tube_lpf"]["Q"].get<float>());
    EXPECT_EQ (p.xfmrHpfFc, doc["xfmr_hpf"]["fc"].get<float>());
    EXPECT_EQ (p.xfmrHpfQ, doc["xfmr_hpf"]["Q"].get<float>());
    EXPECT_EQ (p.tubeHpfFc, doc["tube_hpf"]["fc"].get<float>());
    EXPECT_EQ (p.tubeHpfQ, doc["tube_hpf"]["Q"].get<float>());
    EXPECT_EQ (p.lpfBaseQ, p.lpfQ);
    EXPECT_EQ (p.xfmrHpfBaseQ, p.xfmrHpfQ);
    EXPECT_EQ (p.tubeHpfBaseQ, p.tubeHpfQ);
}

// Edits a parsed copy, so the file on disk stays as it is. An edit that does nothing returns the
// document written out again, with the same content but not necessarily the same layout.
std::string dumpWith (const std::string& file, const std::function<void (Json&)>& edit)
{
    auto doc = resourceFile (file);
    edit (doc);
    return doc.dump();
}
} // namespace

//==============================================================================
TEST (ModelLoading, ConstructionLoadsEveryFamilyFromTheEmbeddedFiles)
{
    // Const, because the test only looks at the state the constructor left behind.
    const VantrelProcessor p;
    EXPECT_EQ (describe (availabilityOf (p)), "everything loaded");

    // LSTM families: norms and residual flags as their files say.
    EXPECT_EQ (p.tubeLstm32Norm, normOf ("model_tube_R_lstm_sd.json"));
    EXPECT_EQ (p.transALstm32Norm, normOf ("model_trans_A_lstm_sd.json"));
    EXPECT_EQ (p.transBLstm32Norm, normOf ("model_trans_B_lstm_sd.json"));
    EXPECT_EQ (p.tubeLstm64Norm, normOf ("model_tube_R_lstm_sd_64.json"));
    EXPECT_EQ (p.transALstm64Norm, normOf ("model_trans_A_lstm_sd_64.json"));
    EXPECT_EQ (p.transBLstm64Norm, normOf ("model_trans_B_lstm_sd_64.json"));
    EXPECT_EQ (p.tubeLstm96Norm, normOf ("model_tube_R_lstm_sd_96.json"));
    EXPECT_EQ (p.transALstm96Norm, normOf ("model_trans_A_lstm_sd_96.json"));
    EXPECT_EQ (p.transBLstm96Norm, normOf ("model_trans_B_lstm_sd_96.json"));
    EXPECT_EQ (p.tubeLstm32Residual, residualOf ("model_tube_R_lstm_sd.json"));
    // The two patterns share one residual flag. Reading pattern A's file is enough, as a pair that
    // disagrees is refused (see the next test).
    EXPECT_EQ (p.transLstm32Residual, residualOf ("model_trans_A_lstm_sd.json"));
    EXPECT_EQ (p.tubeLstm64Residual, residualOf ("model_tube_R_lstm_sd_64.json"));
    EXPECT_EQ (p.transLstm64Residual, residualOf ("model_trans_A_lstm_sd_64.json"));
    EXPECT_EQ (p.tubeLstm96Residual, residualOf ("model_tube_R_lstm_sd_96.json"));
    EXPECT_EQ (p.transLstm96Residual, residualOf ("model_trans_A_lstm_sd_96.json"));

    // Both channels hold the file's weights.
    {
        const auto doc = resourceFile ("model_trans_B_lstm_sd_64.json");
        for (const auto& m : p.transBLstm64)
        {
            // The getters take the input first and the row second, the reverse of the file's
            // order, so unequal indices expose a swap. Four gates of 64 units make 256 rows, and
            // row 200 lies in the last gate's block.
            EXPECT_EQ (m->getInputWeight (1, 200), doc["lstm.weight_ih_l0"][200][1].get<float>());
            EXPECT_EQ (m->getRecurrentWeight (63, 5), doc["lstm.weight_hh_l0"][5][63].get<float>());
            EXPECT_EQ (m->getDenseBias(), doc["linear.bias"][0].get<float>());
        }
    }

    // FiLM families: norms from the files' metadata, blocks and heads filled.
    EXPECT_EQ (p.filmTubeNorm, normOf ("film_tube_R.json"));
    EXPECT_EQ (p.filmTransANorm, normOf ("film_trans_A.json"));
    EXPECT_EQ (p.filmTransBNorm, normOf ("film_trans_B.json"));
    EXPECT_EQ (p.filmPlusTubeNorm, normOf ("film_tube_R_plus.json"));
    EXPECT_EQ (p.filmPlusTransANorm, normOf ("film_trans_A_plus.json"));
    EXPECT_EQ (p.filmPlusTransBNorm, normOf ("film_trans_B_plus.json"));
    EXPECT_EQ (p.filmMinusTubeNorm, normOf ("film_tube_R_10L8ch.json"));
    EXPECT_EQ (p.filmMinusTransANorm, normOf ("film_trans_A_10L8ch.json"));
    EXPECT_EQ (p.filmMinusTransBNorm, normOf ("film_trans_B_10L8ch.json"));
    {
        const auto doc = resourceFile ("film_trans_A_plus.json");
        for (const auto& b : p.filmPlusTransABlocks)
        {
            // High indices show that loading ran far enough: one that stopped early would miss
            // layer 19, channel 23 or entry 959. The loop covers every block, so filling just the
            // first would fail too.
            EXPECT_EQ (b->convBiases[19][23], doc["conv19.bias"][23].get<float>());
            // The getter takes input then output, while the file nests output, input and then a
            // kernel of one tap.
            EXPECT_EQ (b->resWeight (1, 4), doc["res_proj.weight"][4][1][0].get<float>());
            EXPECT_EQ (b->filmBias[959], doc["film.bias"][959].get<float>());
        }
        // Guards the read of element 23 below, which would otherwise run past the end.
        ASSERT_EQ (p.filmPlusTransADenseW.size(), 24);
        EXPECT_EQ (p.filmPlusTransADenseW[23], doc["linear.weight"][0][23].get<float>());
        EXPECT_EQ (p.filmPlusTransADenseB, doc["linear.bias"][0].get<float>());
    }

    // Curve sets and their make-up gains.
    EXPECT_EQ (p.tubeCurveSet.curves.size(), resourceFile ("static_curves_tube_R.json")["curves"].size());
    EXPECT_EQ (p.transBCurveSet.tableSize, resourceFile ("static_curves_trans_B.json")["table_size"].get<int>());
    EXPECT_TRUE (p.transACurveSet.hasF1);
    expectGainsFromFile (p.tubeGainComp, "static_curves_tube_R.json");
    expectGainsFromFile (p.transAGainComp, "static_curves_trans_A.json");
    expectGainsFromFile (p.transBGainComp, "static_curves_trans_B.json");

    // Filter values: the file's, which are the product's fixed designs.
    expectFilterValuesFromFile (p);
    // These literals pin the numbers themselves. Editing the JSON alone would still pass the
    // comparison with the file but fail here.
    EXPECT_EQ (p.lpfQ, 1.1986277103424072f);
    EXPECT_EQ (p.xfmrHpfFc, 5.0f);
    EXPECT_EQ (p.xfmrHpfQ, 1.254925012588501f);
    EXPECT_EQ (p.tubeHpfFc, 5.46875f);
    EXPECT_EQ (p.tubeHpfQ, 1.222336769104004f);

    // Expansion difference curve.
    {
        const auto doc = resourceFile ("expansion_diff_hardware.json");
        const auto curve = doc["diff_curve"].get<std::vector<float>>();
        EXPECT_EQ (p.expansionDiffCurve, curve);
        // The usable size is the smaller of the declared size and the points present: 2048
        // declared with 2000 points would give 2000.
        EXPECT_EQ (p.expansionDiffSize, std::min (doc["table_size"].get<int>(), (int) curve.size()));
        EXPECT_EQ (p.expansionDiffNorm, doc["norm_factor_R"].get<float>());
    }
}

//==============================================================================
// Each broken or missing document leaves exactly its own family unavailable; everything
// else loads, and construction never fails.
TEST (ModelLoading, EachBrokenDocumentDisablesOnlyItsFamily)
{
    using Subs = std::map<std::string, std::optional<std::string>>;
    // One row of the table: the documents to swap, the families expected to drop out, and optional
    // further checks.
    struct Case
    {
        const char* what;
        // A function, so the files are read and edited when the row runs, not while the table is
        // built. Keys are resource names such as film_tube_R_json, with an underscore before the
        // ending; nullopt removes the document and a string replaces it.
        std::function<Subs()> documents;
        std::vector<Family> unavailable;
        // May be empty, so it is tested before being called.
        std::function<void (const VantrelProcessor&)> more;
    };
    const auto missing = [] (const char* name) { return [name] { return Subs { { name, std::nullopt } }; }; };
    const auto edited = [] (const char* name, const char* file, std::function<void (Json&)> edit)
    {
        // Captures by copy because the returned function is called after this helper has returned.
        // Here name is the resource being replaced and file is where the text comes from; they
        // need not belong together.
        return [=] { return Subs { { name, dumpWith (file, edit) } }; };
    };
    // For bytes that need not be valid JSON.
    const auto text = [] (const char* name, std::string bytes) { return [=] { return Subs { { name, bytes } }; }; };

    // A stored norm does not mean a usable family. The tube claiming 12 layers keeps its file's
    // norm although it is unavailable, while the negative norm is rejected and leaves 1.0. Code
    // that uses a model has to go by the loaded state, not by the norm.
    const Case cases[] = {
        { "32-unit tube file missing: the one-input fallback does not fit",
          missing ("model_tube_R_lstm_sd_json"), { tube32 },
          [] (const VantrelProcessor& p) { EXPECT_EQ (p.tubeLstm32Norm, 1.0f); } },
        { "fallback missing (never needed)", missing ("default_model_json"), {}, {} },
        { "64-unit pattern B missing",
          missing ("model_trans_B_lstm_sd_64_json"), { trans64 },
          [] (const VantrelProcessor& p)
          {
              // Pattern A's norm is in place although the pair is unavailable, so a failed pair
              // can hold one file's norm beside one default. The shared residual flag stays false.
              EXPECT_EQ (p.transALstm64Norm, normOf ("model_trans_A_lstm_sd_64.json"));
              EXPECT_EQ (p.transBLstm64Norm, 1.0f);
              EXPECT_FALSE (p.transLstm64Residual);
          } },
        { "96-unit tube text cut short",
          [] { auto t = dumpWith ("model_tube_R_lstm_sd_96.json", [] (Json&) {}); return Subs { { "model_tube_R_lstm_sd_96_json", t.substr (0, t.size() / 2) } }; },
          { tube96 }, {} },
        { "patterns disagree on the residual flag",
          edited ("model_trans_A_lstm_sd_json", "model_trans_A_lstm_sd.json", [] (Json& d) { d["__metadata__"]["residual"] = ! d["__metadata__"]["residual"].get<bool>(); }),
          { trans32 },
          [] (const VantrelProcessor& p) { EXPECT_FALSE (p.transLstm32Residual); } },
        { "zero norm",
          edited ("model_trans_A_lstm_sd_64_json", "model_trans_A_lstm_sd_64.json", [] (Json& d) { d["__metadata__"]["norm_factor"] = 0.0; }),
          { trans64 }, {} },
        { "64-unit network offered to the 32-unit tube",
          [] { return Subs { { "model_tube_R_lstm_sd_json", dumpWith ("model_tube_R_lstm_sd_64.json", [] (Json&) {}) } }; },
          { tube32 }, {} },
        { "Hybrid tube claims 12 layers",
          edited ("film_tube_R_json", "film_tube_R.json", [] (Json& d) { d["__metadata__"]["num_layers"] = 12; }),
          { filmTube },
          [] (const VantrelProcessor& p) { EXPECT_EQ (p.filmTubeNorm, normOf ("film_tube_R.json")); } },
        { "Hybrid pattern A missing",
          missing ("film_trans_A_json"), { filmTrans },
          [] (const VantrelProcessor& p)
          {
              // Unlike the 64-unit pair above, both norms stay at 1.0 here, even though pattern
              // B's own file is intact.
              EXPECT_EQ (p.filmTransANorm, 1.0f);
              EXPECT_EQ (p.filmTransBNorm, 1.0f);
          } },
        { "Hybrid pattern B not JSON", text ("film_trans_B_json", "not json"), { filmTrans }, {} },
        { "Hybrid+ pattern B without its head bias",
          edited ("film_trans_B_plus_json", "film_trans_B_plus.json", [] (Json& d) { d.erase ("linear.bias"); }),
          { plusTrans }, {} },
        { "Hybrid- tube with a negative norm",
          edited ("film_tube_R_10L8ch_json", "film_tube_R_10L8ch.json", [] (Json& d) { d["__metadata__"]["norm_factor"] = -1.0; }),
          { minusTube },
          [] (const VantrelProcessor& p) { EXPECT_EQ (p.filmMinusTubeNorm, 1.0f); } },
        { "Hybrid- pattern A with a layer one channel short",
          edited ("film_trans_A_10L8ch_json", "film_trans_A_10L8ch.json", [] (Json& d) { d["conv4.weight"][7].erase (0); }),
          { minusTrans }, {} },
        { "Hybrid- pattern B without metadata",
          edited ("film_trans_B_10L8ch_json", "film_trans_B_10L8ch.json", [] (Json& d) { d.erase ("__metadata__"); }),
          { minusTrans }, {} },
        { "pattern A curves missing", missing ("static_curves_trans_A_json"), { curvesA }, {} },
        { "tube curves of one point",
          edited ("static_curves_tube_R_json", "static_curves_tube_R.json", [] (Json& d) { d["table_size"] = 1; }),
          { curvesTube }, {} },
        { "pattern B curves with an empty curve",
          edited ("static_curves_trans_B_json", "static_curves_trans_B.json", [] (Json& d) { d["curves"][3]["curve"] = Json::array(); }),
          { curvesB }, {} },
        { "expansion curve of the wrong type",
          edited ("expansion_diff_hardware_json", "expansion_diff_hardware.json", [] (Json& d) { d["diff_curve"] = "none"; }),
          { expansion },
          [] (const VantrelProcessor& p)
          {
              // A refused curve leaves the neutral state: no points, size 0 and a norm of 1.
              EXPECT_EQ (p.expansionDiffSize, 0);
              EXPECT_EQ (p.expansionDiffNorm, 1.0f);
              EXPECT_TRUE (p.expansionDiffCurve.empty());
          } },
        { "filter entry of the wrong type keeps that entry's defaults",
          edited ("filter_coefficients_json", "filter_coefficients.json", [] (Json& d) { d["xfmr_hpf"] = "HPF"; d["tube_hpf"]["Q"] = "1.2"; }),
          {},
          [] (const VantrelProcessor& p)
          {
              const auto doc = resourceFile ("filter_coefficients.json");
              // The file's frequency is 5.0 as well, so this value is the same with or without the
              // fallback. The Q shows the difference: 0.707 instead of about 1.255.
              EXPECT_EQ (p.xfmrHpfFc, 5.0f);
              EXPECT_EQ (p.xfmrHpfQ, 0.707f);
              // The base value takes the default too, so it stays in step with the working Q.
              EXPECT_EQ (p.xfmrHpfBaseQ, 0.707f);
              // Fallback works value by value inside an entry: the Q given as the string "1.2" is
              // not converted and becomes 0.707, while the frequency next to it is still taken
              // from the file.
              EXPECT_EQ (p.tubeHpfQ, 0.707f);
              EXPECT_EQ (p.tubeHpfFc, doc["tube_hpf"]["fc"].get<float>());
              EXPECT_EQ (p.lpfQ, doc["tube_lpf"]["Q"].get<float>());
          } },
        { "filter table of two bytes",
          text ("filter_coefficients_json", "{}"), {},
          [] (const VantrelProcessor& p)
          {
              // With no entries to read, every filter value is its default and no family is lost.
              // The two frequencies match those in the file, so the Q values are what reveal the
              // defaults.
              EXPECT_EQ (p.lpfQ, 0.707f);
              EXPECT_EQ (p.lpfBaseQ, 0.707f);
              EXPECT_EQ (p.xfmrHpfFc, 5.0f);
              EXPECT_EQ (p.tubeHpfFc, 5.46875f);
              EXPECT_EQ (p.tubeHpfQ, 0.707f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Substitutions live outside the processor, so they must be installed before the
        // constructor runs, as that is when the documents are read.
        for (const auto& [name, bytes] : c.documents())
            tarvo::resources::substituteForTests (name, bytes);

        std::unique_ptr<VantrelProcessor> p;
        // An exception is recorded as a failure and leaves p null, and the test still reaches the
        // clean-up on the next line.
        EXPECT_NO_THROW (p = std::make_unique<VantrelProcessor>());
        // Comes before the ASSERT, which would leave the test at once and let this row's
        // substitutions reach later processors.
        tarvo::resources::clearSubstitutionsForTests();
        ASSERT_NE (p, nullptr);

        Availability expected;
        // Starts with everything available and removes the listed families. The comparison
        // therefore fails both when a further family is lost and when a listed one still loads.
        // For the zero norm row the expected text is "unavailable: trans64".
        expected.set();
        for (auto f : c.unavailable)
            expected.reset ((size_t) f);
        EXPECT_EQ (describe (availabilityOf (*p)), describe (expected));
        if (c.more)
            c.more (*p);
    }
}
