// Loaders of the embedded documents, fed small documents made here: what loads, what is
// refused, and that a refused document leaves its target exactly as it was.

#include "ModelDocumentLoadTestSupport.h"

#include "models/FiLMModelLoader.h"
#include "models/ModelDocumentLoader.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

using namespace tarvo::models;
using tarvo::testdocs::curveDocument;
using tarvo::testdocs::filmDocument;
using tarvo::testdocs::lstmDocument;

namespace
{
// The loader fills two models from one document, and the tests check that both are treated alike.
template <typename Model>
struct ModelPair
{
    std::unique_ptr<Model> m[2] { std::make_unique<Model>(), std::make_unique<Model>() };
};

// The parsed records are scratch space here: the tests judge a load by its return value, the
// models, norm and residual.
template <typename Model>
bool load (const Json& doc, ModelPair<Model>& pair, float& norm, bool& residual)
{
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    return loadLstmDocument (doc, pair.m, norm, residual, lstm, dense);
}

// True for a model that has never taken weights. It goes through each weight and bias, so even a
// partly copied document is noticed.
template <typename Model>
bool allWeightsZero (const Model& m)
{
    constexpr int H = Model::hiddenSize;
    // k runs over the rows of all four gates, H rows for each.
    for (int k = 0; k < 4 * H; ++k)
    {
        if (m.getInputWeight (0, k) != 0.0f || m.getInputWeight (1, k) != 0.0f || m.getBias (k) != 0.0f)
            return false;
        for (int u = 0; u < H; ++u)
            if (m.getRecurrentWeight (u, k) != 0.0f)
                return false;
    }
    for (int u = 0; u < H; ++u)
        if (m.getDenseWeight (u) != 0.0f)
            return false;
    return m.getDenseBias() == 0.0f;
}
} // namespace

//==============================================================================
TEST (DocumentParsing, ShortOrMalformedTextGivesAnEmptyObject)
{
    struct Case
    {
        // A std::string, so that the length handed to the parser is the text's own and not found
        // by a terminator.
        std::string text;
        bool emptyObject;
    };
    const Case cases[] = {
        { "", true },
        { "{}", true },               // two bytes: not parsed at all
        { "[1", true },
        { "{ }", true },              // three bytes: parsed, and empty
        { "{\"a\":1} // note", true }, // comments are not JSON
        { "{\"a\":1} x", true },      // nothing may follow the value
        { "[1]", false },
        { "{\"a\":1}  \n", false },
    };
    for (const auto& c : cases)
    {
        const auto doc = parseDocument (c.text.data(), c.text.size());
        // True only for an object without keys, so both an array and a filled object count as
        // false.
        EXPECT_EQ (doc.is_object() && doc.empty(), c.emptyObject) << c.text;
    }
    // A null pointer must give an object even though the length claims ten bytes.
    EXPECT_TRUE (parseDocument (nullptr, 10).is_object());
}

// Null and containers without elements are empty. A number or a string is a value, so 0 and an
// empty string count as content.
TEST (DocumentParsing, EmptinessFollowsTheDocumentKind)
{
    EXPECT_TRUE (isEmptyDocument (Json()));
    EXPECT_TRUE (isEmptyDocument (Json::object()));
    EXPECT_TRUE (isEmptyDocument (Json::array()));
    EXPECT_FALSE (isEmptyDocument (Json (0)));
    EXPECT_FALSE (isEmptyDocument (Json ("")));
    EXPECT_FALSE (isEmptyDocument (Json::array ({ 1 })));
}

// A missing key, a missing metadata block and a document or block of another type all give the
// default. A key that is present with the wrong type throws instead, so a damaged value is not
// mistaken for an absent one.
TEST (DocumentParsing, ReadMetaDefaultsAndTypeErrors)
{
    EXPECT_EQ (readMeta (Json::array(), "norm_factor", 1.0f), 1.0f);
    EXPECT_EQ (readMeta (Json { { "x", 1 } }, "norm_factor", 1.0f), 1.0f);
    EXPECT_EQ (readMeta (Json { { "__metadata__", 3 } }, "norm_factor", 1.0f), 1.0f);
    EXPECT_EQ (readMeta (Json { { "__metadata__", { { "norm_factor", 0.5 } } } }, "norm_factor", 1.0f), 0.5f);
    EXPECT_THROW (readMeta (Json { { "__metadata__", { { "norm_factor", "0.5" } } } }, "norm_factor", 1.0f), std::exception);
}

// Two rows of three become three rows of two, so the last row collects the third value of each
// input row. Rows of unequal length have no such form and must throw.
TEST (DocumentParsing, TransposeRefusesRaggedRows)
{
    EXPECT_TRUE (transpose ({}).empty());
    const auto t = transpose ({ { 1, 2, 3 }, { 4, 5, 6 } });
    ASSERT_EQ (t.size(), 3u);
    EXPECT_EQ (t[2], (std::vector<float> { 3, 6 }));
    EXPECT_THROW (transpose ({ { 1, 2, 3 }, { 4 } }), std::invalid_argument);
}

//==============================================================================
TEST (LstmDocumentLoad, CopiesTheDictionaryIntoBothModels)
{
    const auto doc = lstmDocument (32);
    ModelPair<LstmModel32> pair;
    // Starts at values the document does not hold, so the checks on norm and residual pass only if
    // the loader wrote them.
    float norm = 1.0f;
    bool residual = false;
    ASSERT_TRUE (load (doc, pair, norm, residual));
    EXPECT_FLOAT_EQ (norm, 0.75f);
    EXPECT_TRUE (residual);

    for (auto& m : pair.m)
    {
        // With 32 units the gate blocks start at 0, 32, 64 and 96, so these rows touch both ends
        // of the first block, the start of the third and the very last row.
        for (int k : { 0, 31, 64, 127 })
        {
            // The document is indexed by gate row and then input, the model by input and then gate
            // row, so the loader has to transpose.
            EXPECT_EQ (m->getInputWeight (1, k), doc["lstm.weight_ih_l0"][k][1].get<float>());
            EXPECT_EQ (m->getRecurrentWeight (5, k), doc["lstm.weight_hh_l0"][k][5].get<float>());
            // The document keeps two bias vectors as PyTorch writes them. Both are added to the
            // same sum, so the model stores their float sum.
            EXPECT_EQ (m->getBias (k), doc["lstm.bias_ih_l0"][k].get<float>() + doc["lstm.bias_hh_l0"][k].get<float>());
        }
        EXPECT_EQ (m->getDenseWeight (7), doc["linear.weight"][0][7].get<float>());
        EXPECT_EQ (m->getDenseBias(), 0.125f);
    }
}

// Two gaps that are tolerated: a recurrent bias that ends early and a document without metadata.
TEST (LstmDocumentLoad, ShorterRecurrentBiasCountsZeroAndMissingMetadataDefaults)
{
    auto doc = lstmDocument (32);
    // Removes the last entry, so row 127 is left with its input bias alone.
    doc["lstm.bias_hh_l0"].erase (doc["lstm.bias_hh_l0"].size() - 1);
    doc.erase ("__metadata__");

    ModelPair<LstmModel32> pair;
    // Both start at the opposite of the defaults, 0 against 1 and true against false, so a loader
    // that left them alone would fail.
    float norm = 0.0f;
    bool residual = true;
    ASSERT_TRUE (load (doc, pair, norm, residual));
    EXPECT_EQ (norm, 1.0f);
    EXPECT_FALSE (residual);
    EXPECT_EQ (pair.m[0]->getBias (127), doc["lstm.bias_ih_l0"][127].get<float>());
}

// Every refused document leaves both models untouched: a family either holds its
// document's weights or its zero weights, never a mixture.
TEST (LstmDocumentLoad, RefusesDocumentsThatDoNotFitTheModel)
{
    // Documents are built on demand through std::function, because the factories made by edit
    // carry a captured change and a function pointer could not hold them.
    struct Case
    {
        const char* what;
        std::function<Json()> make;
    };
    // Turns a change into a factory that applies it to a fresh, valid 32-unit document, so the
    // cases cannot affect each other. f is captured by value because the parameter is gone by the
    // time the factory runs.
    const auto edit = [] (std::function<void (Json&)> f)
    {
        return [f]
        {
            auto d = lstmDocument (32);
            f (d);
            return d;
        };
    };
    // The groups are networks of another size, arrays of a wrong length or nesting, missing keys,
    // values that are not numbers, bad metadata, and roots that are no usable object. 1e39 is a
    // valid JSON number but lies above the largest float, about 3.4e38, so it must be refused
    // rather than stored as infinity.
    const Case cases[] = {
        { "one-input network (the fallback's shape)", [] { return lstmDocument (32, 1); } },
        { "network of 64 units", [] { return lstmDocument (64); } },
        { "network of 16 units", [] { return lstmDocument (16); } },
        { "three inputs", [] { return lstmDocument (32, 3); } },
        { "input bias one short", edit ([] (Json& d) { d["lstm.bias_ih_l0"].erase (0); }) },
        { "ragged input kernel", edit ([] (Json& d) { d["lstm.weight_ih_l0"][3].erase (0); }) },
        { "ragged recurrent kernel", edit ([] (Json& d) { d["lstm.weight_hh_l0"][100].push_back (1.0); }) },
        { "recurrent kernel one row short", edit ([] (Json& d) { d["lstm.weight_hh_l0"].erase (0); }) },
        { "dense weight flat", edit ([] (Json& d) { d["linear.weight"] = d["linear.weight"][0]; }) },
        { "dense weight two rows", edit ([] (Json& d) { d["linear.weight"].push_back (d["linear.weight"][0]); }) },
        { "dense bias two values", edit ([] (Json& d) { d["linear.bias"].push_back (0.5); }) },
        { "dense bias empty", edit ([] (Json& d) { d["linear.bias"] = Json::array(); }) },
        { "no recurrent bias", edit ([] (Json& d) { d.erase ("lstm.bias_hh_l0"); }) },
        { "no input kernel", edit ([] (Json& d) { d.erase ("lstm.weight_ih_l0"); }) },
        { "string weight", edit ([] (Json& d) { d["lstm.weight_hh_l0"][0][0] = "0.1"; }) },
        { "null weight", edit ([] (Json& d) { d["lstm.weight_ih_l0"][0][0] = nullptr; }) },
        { "weight beyond float", edit ([] (Json& d) { d["lstm.weight_ih_l0"][0][0] = 1e39; }) },
        { "kernel is an object", edit ([] (Json& d) { d["lstm.weight_ih_l0"] = Json::object(); }) },
        { "residual as number", edit ([] (Json& d) { d["__metadata__"]["residual"] = 1; }) },
        { "metadata not an object", edit ([] (Json& d) { d["__metadata__"] = Json::array ({ 1 }); }) },
        { "norm as text", edit ([] (Json& d) { d["__metadata__"]["norm_factor"] = "0.7"; }) },
        { "norm zero", edit ([] (Json& d) { d["__metadata__"]["norm_factor"] = 0.0; }) },
        { "norm negative", edit ([] (Json& d) { d["__metadata__"]["norm_factor"] = -0.5; }) },
        { "norm beyond float", edit ([] (Json& d) { d["__metadata__"]["norm_factor"] = 1e300; }) },
        { "norm false", edit ([] (Json& d) { d["__metadata__"]["norm_factor"] = false; }) },
        { "empty object", [] { return Json::object(); } },
        { "null", [] { return Json(); } },
        { "array of the arrays", [] { return Json::array ({ lstmDocument (32)["lstm.bias_ih_l0"] }); } },
        { "a number", [] { return Json (3); } },
    };

    for (const auto& c : cases)
    {
        // A new pair for each case: its weights start at zero, which is what the check after the
        // load relies on.
        ModelPair<LstmModel32> pair;
        float norm = 1.0f;
        bool residual = false;
        EXPECT_FALSE (load (c.make(), pair, norm, residual)) << c.what;
        // Both models are checked, since a loader that filled the first before finding the fault
        // would leave the pair unequal.
        EXPECT_TRUE (allWeightsZero (*pair.m[0]) && allWeightsZero (*pair.m[1])) << c.what;
    }
}

// The size must match exactly; a larger document is not cut down to fit. The refused pair then
// takes its proper document, so a refusal does not block a later load.
TEST (LstmDocumentLoad, LargerModelsTakeOnlyTheirOwnSize)
{
    ModelPair<LstmModel96> big;
    ModelPair<LstmModel64> mid;
    float norm = 1.0f;
    bool residual = false;
    EXPECT_TRUE (load (lstmDocument (96), big, norm, residual));
    EXPECT_FALSE (load (lstmDocument (96), mid, norm, residual));
    EXPECT_TRUE (load (lstmDocument (64), mid, norm, residual));
}

//==============================================================================
namespace
{
using SmallBlock = FiLMWaveNetConvBlock<8, 2, 10>;

// Reads the block's arrays directly and relies on a new block being filled with zeros.
// Convolutions, projection and generator are all covered, so a load that stopped halfway is
// noticed.
bool blockUntouched (const SmallBlock& b)
{
    for (int l = 0; l < SmallBlock::layers; ++l)
        if (! b.convWeights[(size_t) l].isZero() || ! b.convBiases[(size_t) l].isZero())
            return false;
    return b.resWeight.isZero() && b.resBias.isZero() && b.filmWeight.isZero() && b.filmBias.isZero();
}
} // namespace

// Spot checks on how the document's nesting maps to the block's matrices. The document orders
// convolution weights by output, input and tap; the block keeps one column per output, and its
// rows run through the inputs once per tap, newest tap first.
TEST (FiLMDocumentLoad, FillsTheBlockInItsStorageOrder)
{
    const auto doc = filmDocument (8, 10);
    SmallBlock block;
    Eigen::RowVectorXf w;
    float b = 0.0f;
    ASSERT_TRUE (loadFiLMModelGeneric (doc, block, w, b, "FiLM-"));

    // layer 3, output 5, input 2: tap 2 meets the current frame (row block 0).
    const auto& conv = doc["conv3.weight"][5][2];
    EXPECT_EQ (block.convWeights[3] (0 * 8 + 2, 5), conv[2].get<float>());
    EXPECT_EQ (block.convWeights[3] (1 * 8 + 2, 5), conv[1].get<float>());
    EXPECT_EQ (block.convWeights[3] (2 * 8 + 2, 5), conv[0].get<float>());
    // Layer 0 has two inputs, so its row blocks are two rows high: the oldest tap of input 1 is in
    // row 2 * 2 + 1 = 5.
    EXPECT_EQ (block.convWeights[0] (2 * 2 + 1, 4), doc["conv0.weight"][4][1][0].get<float>());
    EXPECT_EQ (block.convBiases[9][7], doc["conv9.bias"][7].get<float>());
    // The projection has a kernel of one tap, hence the trailing index 0, and is stored with the
    // input as row and the output as column.
    EXPECT_EQ (block.resWeight (1, 6), doc["res_proj.weight"][6][1][0].get<float>());
    EXPECT_EQ (block.resBias[3], doc["res_proj.bias"][3].get<float>());
    // The last generator row of 2 * 8 * 10 = 160; a layer or channel too few would not reach it.
    EXPECT_EQ (block.filmWeight[159], doc["film.weight"][159][0].get<float>());
    EXPECT_EQ (block.filmBias[17], doc["film.bias"][17].get<float>());
    // The head vector arrives empty and the loader sizes it. This has to be an ASSERT, because the
    // next line reads its last element.
    ASSERT_EQ (w.size(), 8);
    EXPECT_EQ (w[7], doc["linear.weight"][0][7].get<float>());
    EXPECT_EQ (b, -0.25f);
}

// The layer count is optional, unlike the metadata block that holds it.
TEST (FiLMDocumentLoad, MissingLayerCountMeansTheBlocksOwn)
{
    auto doc = filmDocument (8, 10);
    doc["__metadata__"].erase ("num_layers");
    SmallBlock block;
    Eigen::RowVectorXf w;
    float b = 0.0f;
    EXPECT_TRUE (loadFiLMModelGeneric (doc, block, w, b, "FiLM-"));
}

// Each case changes one part of a valid document for 8 channels and 10 layers, except the last,
// which replaces it with one for 16 channels.
TEST (FiLMDocumentLoad, RefusesEveryArrayOfTheWrongShape)
{
    struct Case
    {
        const char* what;
        std::function<void (Json&)> edit;
    };
    // The first three cases leave the arrays alone and only claim another layer count, so the
    // claim itself must be compared with the block's 10. A double as large as 1e300 has no defined
    // conversion to int, so its range has to be tested first.
    const Case cases[] = {
        { "20 layers claimed", [] (Json& d) { d["__metadata__"]["num_layers"] = 20; } },
        { "12 layers claimed", [] (Json& d) { d["__metadata__"]["num_layers"] = 12; } },
        { "layer count beyond int", [] (Json& d) { d["__metadata__"]["num_layers"] = 1e300; } },
        { "layer missing", [] (Json& d) { d.erase ("conv9.weight"); } },
        { "layer bias missing", [] (Json& d) { d.erase ("conv4.bias"); } },
        { "first layer with Ch inputs", [] (Json& d) { d["conv0.weight"] = filmDocument (8, 10)["conv1.weight"]; } },
        { "one output channel short", [] (Json& d) { d["conv2.weight"].erase (0); } },
        { "one input channel short", [] (Json& d) { d["conv5.weight"][3].erase (0); } },
        { "two taps", [] (Json& d) { d["conv5.weight"][3][1].erase (0); } },
        { "four taps", [] (Json& d) { d["conv1.weight"][0][0].push_back (0.0); } },
        { "layer bias long", [] (Json& d) { d["conv1.bias"].push_back (0.0); } },
        { "projection with two columns", [] (Json& d) { d["res_proj.weight"][0][0].push_back (0.0); } },
        { "projection of three inputs", [] (Json& d) { d["res_proj.weight"][7].push_back (Json::array ({ 0.0 })); } },
        { "projection bias short", [] (Json& d) { d["res_proj.bias"].erase (0); } },
        { "generator weight short", [] (Json& d) { d["film.weight"].erase (0); } },
        { "generator weight flat", [] (Json& d) { d["film.weight"][3] = 0.5; } },
        { "generator bias long", [] (Json& d) { d["film.bias"].push_back (0.0); } },
        { "head of Ch + 1", [] (Json& d) { d["linear.weight"][0].push_back (0.0); } },
        { "head of two rows", [] (Json& d) { d["linear.weight"].push_back (d["linear.weight"][0]); } },
        { "head bias of two", [] (Json& d) { d["linear.bias"].push_back (0.0); } },
        { "head missing", [] (Json& d) { d.erase ("linear.weight"); } },
        { "text weight", [] (Json& d) { d["conv3.weight"][0][0][0] = "x"; } },
        { "weight beyond float", [] (Json& d) { d["film.bias"][0] = -1e40; } },
        { "weights of a 16-channel block", [] (Json& d) { d = filmDocument (16, 10); } },
    };

    for (const auto& c : cases)
    {
        auto doc = filmDocument (8, 10);
        c.edit (doc);
        SmallBlock block;
        Eigen::RowVectorXf w;
        float b = 0.0f;
        bool loaded = true;
        // A refusal may be a false return or an exception, depending on the fault, and the test
        // accepts either.
        try
        {
            loaded = loadFiLMModelGeneric (doc, block, w, b, "FiLM-");
        }
        catch (const std::exception&)
        {
            loaded = false;
        }
        EXPECT_FALSE (loaded) << c.what;
        EXPECT_TRUE (blockUntouched (block)) << c.what;
        // The head is part of the promise too: it must still have its initial size of 0.
        EXPECT_EQ (w.size(), 0) << c.what;
    }
}

// Faults that are reported by exception rather than by returning false: no metadata, a root that
// is no object, and an empty head.
TEST (FiLMDocumentLoad, ThrowsForMissingMetadataAndNamesAnEmptyHead)
{
    SmallBlock block;
    Eigen::RowVectorXf w;
    float b = 0.0f;

    auto noMeta = filmDocument (8, 10);
    // An LSTM document falls back to defaults without this block, but a FiLM document must have
    // it.
    noMeta.erase ("__metadata__");
    EXPECT_THROW (loadFiLMModelGeneric (noMeta, block, w, b, "FiLM-"), std::exception);
    EXPECT_THROW (loadFiLMModelGeneric (Json::array ({ 1 }), block, w, b, "FiLM-"), std::exception);

    auto emptyHead = filmDocument (8, 10);
    emptyHead["linear.bias"] = Json::array();
    try
    {
        loadFiLMModelGeneric (emptyHead, block, w, b, "FiLM-");
        // Reached only if the loader returns normally, whatever value it returns.
        FAIL() << "an empty head must not load";
    }
    catch (const std::runtime_error& e)
    {
        // The message begins with the label passed by the caller, which tells the models apart in
        // a log.
        EXPECT_STREQ (e.what(), "FiLM- dense weight/bias is empty");
    }
    // The same block went through all three failed loads and must still be all zero.
    EXPECT_TRUE (blockUntouched (block));
}

//==============================================================================
TEST (StaticCurveLoad, LoadsTheSetAndItsIntegralFlag)
{
    StaticCurveSet set;
    loadStaticCurves (curveDocument (4, 64), set);
    ASSERT_TRUE (set.valid);
    EXPECT_TRUE (set.hasF1);
    EXPECT_EQ (set.tableSize, 64);
    EXPECT_EQ (set.curves.size(), 4u);
    EXPECT_FLOAT_EQ (set.normFactor, 0.8f);
    EXPECT_FLOAT_EQ (set.curves[3].gainDb, 6.0f);

    auto noF1 = curveDocument (4, 64);
    // One curve without its integral clears the flag for the whole set, while the set itself stays
    // valid.
    noF1["curves"][2].erase ("curve_f1");
    StaticCurveSet partial;
    loadStaticCurves (noF1, partial);
    EXPECT_TRUE (partial.valid);
    EXPECT_FALSE (partial.hasF1);
}

// The size is the minimum over the nominal size, the curves and the integrals that are not empty,
// so an index below it is valid in each of those tables.
TEST (StaticCurveLoad, TableSizeIsTheShortestTable)
{
    struct Case
    {
        const char* what;
        std::function<void (Json&)> edit;
        int expectedSize;
    };
    // A nominal 4096 over curves of 64 points gives 64, a nominal 40 wins with 40, and one point
    // taken from a single curve or integral lowers the common size to 63.
    const Case cases[] = {
        { "nominal above every curve", [] (Json& d) { d["table_size"] = 4096; }, 64 },
        { "nominal below", [] (Json& d) { d["table_size"] = 40; }, 40 },
        { "no nominal size", [] (Json& d) { d.erase ("table_size"); }, 64 },
        { "one curve shorter", [] (Json& d) { d["curves"][1]["curve"].erase (0); }, 63 },
        { "one integral shorter", [] (Json& d) { d["curves"][0]["curve_f1"].erase (0); }, 63 },
        { "an empty integral does not count", [] (Json& d) { d["curves"][0]["curve_f1"] = Json::array(); }, 64 },
    };
    for (const auto& c : cases)
    {
        auto doc = curveDocument (3, 64);
        c.edit (doc);
        StaticCurveSet set;
        loadStaticCurves (doc, set);
        EXPECT_TRUE (set.valid) << c.what;
        EXPECT_EQ (set.tableSize, c.expectedSize) << c.what;
    }
}

TEST (StaticCurveLoad, SkipsElementsThatAreNoCurves)
{
    auto doc = curveDocument (3, 32);
    // A bare number and an entry with a gain but no curve: both are passed over and the three real
    // curves remain.
    doc["curves"].push_back (5);
    doc["curves"].push_back ({ { "gain_norm", 0.9 } });
    StaticCurveSet set;
    loadStaticCurves (doc, set);
    EXPECT_TRUE (set.valid);
    EXPECT_EQ (set.curves.size(), 3u);
}

// A refused document leaves the set exactly as it was, here a valid set of 2 curves.
TEST (StaticCurveLoad, RefusesUnusableSetsAndKeepsThePreviousOne)
{
    struct Case
    {
        const char* what;
        std::function<void (Json&)> edit;
    };
    // An entry without a curve is skipped, but a curve that is present and unusable refuses the
    // whole set. One point is too few for a table, hence the cases of size 1 and of a single
    // value.
    const Case cases[] = {
        { "no curves key", [] (Json& d) { d.erase ("curves"); } },
        { "curves empty", [] (Json& d) { d["curves"] = Json::array(); } },
        { "table size one", [] (Json& d) { d["table_size"] = 1; } },
        { "table size negative", [] (Json& d) { d["table_size"] = -4; } },
        { "table size text", [] (Json& d) { d["table_size"] = "64"; } },
        { "one curve of one point", [] (Json& d) { d["curves"][1]["curve"] = Json::array ({ 0.5 }); } },
        { "one curve empty", [] (Json& d) { d["curves"][0]["curve"] = Json::array(); } },
        { "curve value text", [] (Json& d) { d["curves"][0]["curve"][3] = "0.1"; } },
        { "curve not an array", [] (Json& d) { d["curves"][0]["curve"] = 0.5; } },
        { "integral not an array", [] (Json& d) { d["curves"][0]["curve_f1"] = 1.0; } },
        { "gain beyond float", [] (Json& d) { d["curves"][0]["gain_norm"] = 1e39; } },
        { "norm zero", [] (Json& d) { d["norm_factor"] = 0; } },
        { "norm negative", [] (Json& d) { d["norm_factor"] = -1.0; } },
        { "norm beyond float", [] (Json& d) { d["norm_factor"] = 1e300; } },
        { "norm as text", [] (Json& d) { d["norm_factor"] = "1"; } },
    };
    for (const auto& c : cases)
    {
        StaticCurveSet set;
        loadStaticCurves (curveDocument (2, 16), set);
        ASSERT_TRUE (set.valid);

        // Five curves of 64 points against the loaded two of 16, so that anything taken over from
        // the refused document changes the count or the size.
        auto doc = curveDocument (5, 64);
        c.edit (doc);
        loadStaticCurves (doc, set);
        EXPECT_TRUE (set.valid) << c.what;
        EXPECT_EQ (set.curves.size(), 2u) << c.what;
        EXPECT_EQ (set.tableSize, 16) << c.what;

        // The same document given to a set that was never loaded must leave it invalid.
        StaticCurveSet fresh;
        loadStaticCurves (doc, fresh);
        EXPECT_FALSE (fresh.valid) << c.what;
        // Starts with one element, so that the check below shows the list being cleared and not
        // merely left empty.
        std::vector<float> gains { 1.0f };
        computeTubeGainComp (fresh, gains);
        EXPECT_TRUE (gains.empty()) << c.what;
    }
}

//==============================================================================
TEST (FilterTableRead, KeepsDefaultsForAnythingUnusable)
{
    // Each value differs from its default and is exact in binary, so loaded and default values
    // cannot be confused and can be compared with EXPECT_EQ.
    const Json good = { { "tube_lpf", { { "type", "LPF" }, { "fc", 22000.0 }, { "Q", 1.5 } } },
                        { "xfmr_hpf", { { "type", "HPF" }, { "fc", 4.0 }, { "Q", 1.25 } } },
                        { "tube_hpf", { { "type", "HPF" }, { "fc", 6.0 }, { "Q", 1.125 } } } };
    struct Case
    {
        const char* what;
        std::function<void (Json&)> edit;
        FilterValues expected;
    };
    // The initialisers go by position: lowpass Q, transformer highpass corner and Q, then tube
    // highpass corner and Q.
    const FilterValues loaded { 1.5f, 4.0f, 1.25f, 6.0f, 1.125f };
    const FilterValues defaults;
    // The damage stays local. An unusable entry loses all its values, an unusable field only
    // itself: a text corner in tube_hpf gives the default 5.46875 but keeps the Q of 1.125. Corner
    // and Q must be above zero and fit a float.
    const Case cases[] = {
        { "all present", [] (Json&) {}, loaded },
        { "not an object", [] (Json& d) { d = Json::array ({ d }); }, defaults },
        { "entry missing", [] (Json& d) { d.erase ("xfmr_hpf"); }, { 1.5f, 5.0f, 0.707f, 6.0f, 1.125f } },
        { "entry a string", [] (Json& d) { d["xfmr_hpf"] = "HPF"; }, { 1.5f, 5.0f, 0.707f, 6.0f, 1.125f } },
        { "entry an array", [] (Json& d) { d["tube_lpf"] = Json::array ({ 1, 2 }); }, { 0.707f, 4.0f, 1.25f, 6.0f, 1.125f } },
        { "field text", [] (Json& d) { d["tube_hpf"]["fc"] = "6"; }, { 1.5f, 4.0f, 1.25f, 5.46875f, 1.125f } },
        { "field null", [] (Json& d) { d["tube_hpf"]["Q"] = nullptr; }, { 1.5f, 4.0f, 1.25f, 6.0f, 0.707f } },
        { "field missing", [] (Json& d) { d["tube_lpf"].erase ("Q"); }, { 0.707f, 4.0f, 1.25f, 6.0f, 1.125f } },
        { "Q zero", [] (Json& d) { d["xfmr_hpf"]["Q"] = 0; }, { 1.5f, 4.0f, 0.707f, 6.0f, 1.125f } },
        { "corner negative", [] (Json& d) { d["xfmr_hpf"]["fc"] = -5; }, { 1.5f, 5.0f, 1.25f, 6.0f, 1.125f } },
        { "Q beyond float", [] (Json& d) { d["tube_lpf"]["Q"] = 1e39; }, { 0.707f, 4.0f, 1.25f, 6.0f, 1.125f } },
    };
    for (const auto& c : cases)
    {
        auto doc = good;
        c.edit (doc);
        const auto v = readFilterValues (doc);
        EXPECT_EQ (v.lpfQ, c.expected.lpfQ) << c.what;
        EXPECT_EQ (v.xfmrHpfFc, c.expected.xfmrHpfFc) << c.what;
        EXPECT_EQ (v.xfmrHpfQ, c.expected.xfmrHpfQ) << c.what;
        EXPECT_EQ (v.tubeHpfFc, c.expected.tubeHpfFc) << c.what;
        EXPECT_EQ (v.tubeHpfQ, c.expected.tubeHpfQ) << c.what;
    }
}

//==============================================================================
TEST (ExpansionTableRead, SizeIsBoundedByThePoints)
{
    // Builds a document with the given number of points; a null size means that the key is left
    // out.
    const auto doc = [] (Json tableSize, int points)
    {
        Json curve = Json::array();
        for (int i = 0; i < points; ++i)
            curve.push_back (0.001 * i);
        Json d = { { "amp_min", -1.0 }, { "norm_factor_R", 0.75 }, { "diff_curve", curve } };
        if (! tableSize.is_null())
            d["table_size"] = tableSize;
        return d;
    };
    struct Case
    {
        Json tableSize;
        int points;
        int size;
        bool valid;
    };
    // The size is the smaller of the stated size and the number of points, with 2048 assumed when
    // none is stated. So 1e300 is cut to 10 and -7 is raised to 0. The valid flag only follows
    // whether there are points, and stays true in that last case although the size is 0.
    const Case cases[] = {
        { 4096, 2048, 2048, true },
        { 1000, 2048, 1000, true },
        { nullptr, 3000, 2048, true },
        { 2048, 0, 0, false },
        { 1e300, 10, 10, true },
        { -7, 10, 0, true },
    };
    for (const auto& c : cases)
    {
        ExpansionDiff e;
        // A true return means that the document could be read, which also holds for one without
        // points.
        ASSERT_TRUE (readExpansionDiff (doc (c.tableSize, c.points), e)) << c.tableSize;
        EXPECT_EQ (e.size, c.size) << c.tableSize;
        EXPECT_EQ (e.valid, c.valid) << c.tableSize;
        EXPECT_FLOAT_EQ (e.norm, 0.75f);
        // The curve keeps all its points; only size says how many are to be used, for example 1000
        // of 2048.
        EXPECT_EQ ((int) e.curve.size(), c.points);
    }
}

// Unlike the size, which is clamped, a wrong type or an unusable norm refuses the document.
TEST (ExpansionTableRead, RefusedDocumentsChangeNothing)
{
    const Json base = { { "table_size", 8 }, { "norm_factor_R", 0.5 }, { "diff_curve", { 0.1, 0.2, 0.3 } } };
    struct Case
    {
        const char* what;
        std::function<void (Json&)> edit;
    };
    const Case cases[] = {
        { "empty object", [] (Json& d) { d = Json::object(); } },
        { "array", [] (Json& d) { d = Json::array ({ d }); } },
        { "no curve", [] (Json& d) { d.erase ("diff_curve"); } },
        { "curve of text", [] (Json& d) { d["diff_curve"][1] = "x"; } },
        { "curve is a number", [] (Json& d) { d["diff_curve"] = 0.5; } },
        { "size as text", [] (Json& d) { d["table_size"] = "8"; } },
        { "norm zero", [] (Json& d) { d["norm_factor_R"] = 0.0; } },
        { "norm negative", [] (Json& d) { d["norm_factor_R"] = -2.0; } },
        { "norm beyond float", [] (Json& d) { d["norm_factor_R"] = 1e200; } },
    };
    for (const auto& c : cases)
    {
        auto doc = base;
        c.edit (doc);
        // Filled with values that do not occur in the document, so a field written before the
        // fault was found would show.
        ExpansionDiff e;
        e.curve = { 9.0f };
        e.size = 1;
        e.norm = 2.0f;
        e.valid = true;
        EXPECT_FALSE (readExpansionDiff (doc, e)) << c.what;
        EXPECT_EQ (e.curve, std::vector<float> { 9.0f }) << c.what;
        EXPECT_EQ (e.size, 1) << c.what;
        EXPECT_EQ (e.norm, 2.0f) << c.what;
    }
}
