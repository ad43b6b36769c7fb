// The constructor's model phase: every model object is created, then filled from the
// embedded resources. Each family loads on its own: a missing or broken document leaves
// only its family unavailable (loaded flag false), and nothing leaves the constructor.

#include "processor/PluginProcessor.h"

#include "models/FiLMModelLoader.h"
#include "models/ModelDocumentLoader.h"
#include "models/ResourceAccess.h"

#include <nlohmann/json.hpp>

namespace
{
using tarvo::models::Json;
using tarvo::models::isEmptyDocument;
using tarvo::models::isUsableNorm;
using tarvo::models::loadBinaryJson;

// One stage's loaded values; copied into the processor only after a successful load.
struct LstmLoadResult
{
    // Written by loadLstmDocument through references, so after a failed load norm and residual may
    // hold half-read values; they count only when ok is true.
    bool ok = false;
    float norm = 1.0f;
    bool residual = false;
};

// loadLstmModel for one hidden size. Only the 32-unit loads have a fallback document;
// it stands in for an empty document of their own (and, being a one-input network, is
// refused by the two-input models' shape check).
template <typename Model>
LstmLoadResult loadLstmModel (const char* resourceName, std::unique_ptr<Model> (&models)[2], const Json* fallback)
{
    LstmLoadResult r;
    const Json doc = loadBinaryJson (resourceName);
    // A pointer rather than a copy: it refers either to doc or to the caller's fallback, and both
    // outlive the load below.
    const Json* use = &doc;
    if (fallback != nullptr && isEmptyDocument (doc))
        use = fallback;

    // Scratch for the parsed weights. They end with this call; the result carries back only the
    // flag, the norm and the residual setting.
    ParsedLSTMWeights lstm;
    ParsedDenseWeights dense;
    r.ok = tarvo::models::loadLstmDocument (*use, models, r.norm, r.residual, lstm, dense);
    return r;
}

// Resource names for one hidden size. The pointers are not owned, so they must stay valid for the
// whole load; loadModels passes string literals.
struct LstmFamily
{
    const char* tube;
    const char* transA;
    const char* transB;
};

// Loads the tube stage and the A/B pair of one family straight into the processor's members. The
// two loaded flags are only ever raised here, never lowered, so they must be false beforehand.
// Each is set after the values it vouches for: if the trans part throws, a tube stage that has
// already loaded stays usable.
template <typename Model>
void loadLstmFamily (const LstmFamily& names, const Json* fallback,
                     std::unique_ptr<Model> (&tubeModels)[2], float& tubeNorm, bool& tubeResidual, bool& tubeLoaded,
                     std::unique_ptr<Model> (&aModels)[2], std::unique_ptr<Model> (&bModels)[2],
                     float& aNorm, float& bNorm, bool& transResidual, bool& transLoaded)
{
    const auto tube = loadLstmModel (names.tube, tubeModels, fallback);
    // Committed only on success, so a failed load leaves the previous norm and residual in place.
    if (tube.ok)
    {
        tubeNorm = tube.norm;
        tubeResidual = tube.residual;
        tubeLoaded = true;
    }

    // A's norm is stored even when B fails afterwards; transLoaded alone tells whether the pair
    // may be used.
    const auto a = loadLstmModel (names.transA, aModels, fallback);
    if (a.ok)
        aNorm = a.norm;

    // B loads whether or not A did. The two patterns share one residual flag, so a pair
    // that disagrees on it cannot be rendered correctly and stays unavailable.
    const auto b = loadLstmModel (names.transB, bModels, fallback);
    if (b.ok)
        bNorm = b.norm;
    // For example, A with residual true and B with residual false both load, yet transLoaded stays
    // false, because one shared flag could describe only one of them.
    if (a.ok && b.ok && a.residual == b.residual)
    {
        transResidual = a.residual;
        transLoaded = true;
    }
}

// Binds the processor's members for one stage by reference, so passing a stage by value still
// writes into the processor. Unlike the LSTM path there is no intermediate result: a load that
// fails midway can leave new values here, and the loaded flag is what keeps them from being used.
template <typename Block>
struct FiLMStage
{
    std::unique_ptr<Block> (&blocks)[2];
    Eigen::RowVectorXf& denseW;
    float& denseB;
    float& norm;
};

// The stage's norm from the metadata; an unusable one fails the stage.
float readStageNorm (const Json& doc)
{
    const float norm = tarvo::models::readMeta (doc, "norm_factor", 1.0f);
    // Thrown rather than returned so that it ends the stage through the same catch as a missing
    // key or a wrong type in loadFiLMFamily.
    if (! isUsableNorm (norm))
        throw std::domain_error ("unusable norm_factor");
    return norm;
}

// Fills one channel's block. Both channels of a stage are loaded from the same document and share
// one head, so the second call writes denseW and denseB again. A block that was never created
// counts as a failed load and is not dereferenced.
template <typename Block>
bool loadIntoBlock (const Json& doc, FiLMStage<Block>& stage, int channel, const char* tag)
{
    auto& block = stage.blocks[channel];
    return block != nullptr && tarvo::models::loadFiLMModelGeneric (doc, *block, stage.denseW, stage.denseB, tag);
}

// Loads the tube stage first and the A/B pair second, each with its own try block, so a broken
// tube document does not stop the pair from loading, nor the reverse.
template <typename Block>
void loadFiLMFamily (const char* tubeName, const char* transAName, const char* transBName, const char* tag,
                     FiLMStage<Block> tube, FiLMStage<Block> transA, FiLMStage<Block> transB,
                     bool& tubeLoaded, bool& transLoaded)
{
    {
        // The inner scope frees the tube document before the two trans documents are parsed, so
        // the three are not in memory together.
        const Json doc = loadBinaryJson (tubeName);
        if (! isEmptyDocument (doc))
        {
            try
            {
                tube.norm = readStageNorm (doc);
                // Separate variables instead of one && expression: channel 1 is attempted even
                // when channel 0 reports failure. An exception skips both the rest and the
                // assignment, leaving tubeLoaded as it was.
                const bool ok0 = loadIntoBlock (doc, tube, 0, tag);
                const bool ok1 = loadIntoBlock (doc, tube, 1, tag);
                tubeLoaded = ok0 && ok1;
            }
            catch (...)
            {
                // Missing key, wrong type or empty head: this stage stays unavailable.
            }
        }
    }

    const Json docA = loadBinaryJson (transAName);
    const Json docB = loadBinaryJson (transBName);
    // The patterns are available only as a pair, so one empty document gives up both before any
    // trans member is touched. The tube result above stands.
    if (isEmptyDocument (docA) || isEmptyDocument (docB))
        return;

    try
    {
        // If B's norm is unusable, the throw comes after A's norm has been stored but before any
        // block is filled, and transLoaded is not changed.
        const float normA = readStageNorm (docA);
        transA.norm = normA;
        transB.norm = readStageNorm (docB);

        const bool a0 = loadIntoBlock (docA, transA, 0, tag);
        const bool b0 = loadIntoBlock (docB, transB, 0, tag);
        const bool a1 = loadIntoBlock (docA, transA, 1, tag);
        const bool b1 = loadIntoBlock (docB, transB, 1, tag);
        // All four loads must succeed; three out of four still leave both patterns unavailable.
        transLoaded = a0 && b0 && a1 && b1;
    }
    catch (...)
    {
    }
}

template <typename Block>
void createPair (std::unique_ptr<Block> (&slots)[2], int channel)
{
    slots[channel] = std::make_unique<Block>();
}
} // namespace

// Must run before loadModels, since loadIntoBlock reports a null block as a failure. Every family
// gets its objects for both channels here, whether or not its document turns out to load.
void VantrelProcessor::createModelObjects()
{
    for (int ch = 0; ch < 2; ++ch)
    {
        createPair (tubeLstm32, ch);
        createPair (transALstm32, ch);
        createPair (transBLstm32, ch);
        createPair (tubeLstm64, ch);
        createPair (transALstm64, ch);
        createPair (transBLstm64, ch);
        createPair (tubeLstm96, ch);
        createPair (transALstm96, ch);
        createPair (transBLstm96, ch);
        createPair (filmTubeBlocks, ch);
        createPair (filmTransABlocks, ch);
        createPair (filmTransBBlocks, ch);
        createPair (filmPlusTubeBlocks, ch);
        createPair (filmPlusTransABlocks, ch);
        createPair (filmPlusTransBBlocks, ch);
        createPair (filmMinusTubeBlocks, ch);
        createPair (filmMinusTransABlocks, ch);
        createPair (filmMinusTransBBlocks, ch);
    }
}

void VantrelProcessor::loadStaticCurves (const nlohmann::json& doc, StaticCurveSet& set, const char*) noexcept
{
    // Qualified because this member has the same name as the loader; an unqualified call would
    // find the member instead.
    tarvo::models::loadStaticCurves (doc, set);
}

void VantrelProcessor::computeTubeGainComp (const StaticCurveSet& set, std::vector<float>& out)
{
    ::computeTubeGainComp (set, out);
}

// Runs the load steps in a fixed order: the fallback document before the 32-unit family that
// borrows it, and each curve set before the gain compensation computed from it. The loaded flags
// are the only report of success, as nothing is returned or thrown.
void VantrelProcessor::loadModels() noexcept
{
    // Each step guards itself as well: an allocation failure in one family must not
    // take the others (or the constructor) down with it.
    const auto guarded = [] (auto&& step)
    {
        // Swallowing the exception does not undo what the step has already stored. The steps
        // therefore raise their loaded or valid flag last, after the data it covers.
        try
        {
            step();
        }
        catch (...)
        {
        }
    };

    // Declared outside the guarded steps because later steps read them; if loading fails they are
    // simply empty documents.
    Json fallback;
    Json filterDoc;
    guarded ([&] { fallback = loadBinaryJson ("default_model_json"); });
    guarded ([&] { filterDoc = loadBinaryJson ("filter_coefficients_json"); });

    guarded ([&]
    {
        loadLstmFamily ({ "model_tube_R_lstm_sd_json", "model_trans_A_lstm_sd_json", "model_trans_B_lstm_sd_json" },
                        &fallback,
                        tubeLstm32, tubeLstm32Norm, tubeLstm32Residual, tubeLstm32Loaded,
                        transALstm32, transBLstm32, transALstm32Norm, transBLstm32Norm,
                        transLstm32Residual, transLstm32Loaded);
    });

    {
        // Not tied to the document having loaded: an empty one goes through readFilterValues as
        // well, and its result fills all five members.
        const auto f = tarvo::models::readFilterValues (filterDoc);
        lpfQ = f.lpfQ;
        xfmrHpfFc = f.xfmrHpfFc;
        xfmrHpfQ = f.xfmrHpfQ;
        tubeHpfFc = f.tubeHpfFc;
        tubeHpfQ = f.tubeHpfQ;
        // The base values are copies of the Q values just read, so these three lines must follow
        // the assignments above.
        lpfBaseQ = lpfQ;
        xfmrHpfBaseQ = xfmrHpfQ;
        tubeHpfBaseQ = tubeHpfQ;
    }

    guarded ([&] { loadStaticCurves (loadBinaryJson ("static_curves_tube_R_json"), tubeCurveSet); });
    guarded ([&] { loadStaticCurves (loadBinaryJson ("static_curves_trans_A_json"), transACurveSet); });
    guarded ([&] { loadStaticCurves (loadBinaryJson ("static_curves_trans_B_json"), transBCurveSet); });
    // Needs the curve set loaded above. A set that is not valid leaves the compensation vector
    // empty.
    guarded ([&] { computeTubeGainComp (tubeCurveSet, tubeGainComp); });
    guarded ([&] { computeTubeGainComp (transACurveSet, transAGainComp); });
    guarded ([&] { computeTubeGainComp (transBCurveSet, transBGainComp); });

    guarded ([&]
    {
        // The block type is spelled out because the braced stage arguments cannot be used to
        // deduce it. Their order must match FiLMStage: blocks, head weights, head bias, norm.
        loadFiLMFamily<FiLMBlock> ("film_tube_R_json", "film_trans_A_json", "film_trans_B_json", "FiLM",
                                   { filmTubeBlocks, filmTubeDenseW, filmTubeDenseB, filmTubeNorm },
                                   { filmTransABlocks, filmTransADenseW, filmTransADenseB, filmTransANorm },
                                   { filmTransBBlocks, filmTransBDenseW, filmTransBDenseB, filmTransBNorm },
                                   filmTubeLoaded, filmTransLoaded);
    });
    guarded ([&]
    {
        loadFiLMFamily<FiLMPlusBlock> ("film_tube_R_plus_json", "film_trans_A_plus_json", "film_trans_B_plus_json", "FiLM+",
                                       { filmPlusTubeBlocks, filmPlusTubeDenseW, filmPlusTubeDenseB, filmPlusTubeNorm },
                                       { filmPlusTransABlocks, filmPlusTransADenseW, filmPlusTransADenseB, filmPlusTransANorm },
                                       { filmPlusTransBBlocks, filmPlusTransBDenseW, filmPlusTransBDenseB, filmPlusTransBNorm },
                                       filmPlusTubeLoaded, filmPlusTransLoaded);
    });
    guarded ([&]
    {
        loadFiLMFamily<FiLMMinusBlock> ("film_tube_R_10L8ch_json", "film_trans_A_10L8ch_json", "film_trans_B_10L8ch_json", "FiLM-",
                                        { filmMinusTubeBlocks, filmMinusTubeDenseW, filmMinusTubeDenseB, filmMinusTubeNorm },
                                        { filmMinusTransABlocks, filmMinusTransADenseW, filmMinusTransADenseB, filmMinusTransANorm },
                                        { filmMinusTransBBlocks, filmMinusTransBDenseW, filmMinusTransBDenseB, filmMinusTransBNorm },
                                        filmMinusTubeLoaded, filmMinusTransLoaded);
    });

    guarded ([&]
    {
        // No fallback for the two larger sizes: an empty document leaves the stage unloaded, and
        // warmUpModelsFor then settles the 32-unit models for it instead.
        loadLstmFamily ({ "model_tube_R_lstm_sd_64_json", "model_trans_A_lstm_sd_64_json", "model_trans_B_lstm_sd_64_json" },
                        nullptr,
                        tubeLstm64, tubeLstm64Norm, tubeLstm64Residual, tubeLstm64Loaded,
                        transALstm64, transBLstm64, transALstm64Norm, transBLstm64Norm,
                        transLstm64Residual, transLstm64Loaded);
    });
    guarded ([&]
    {
        loadLstmFamily ({ "model_tube_R_lstm_sd_96_json", "model_trans_A_lstm_sd_96_json", "model_trans_B_lstm_sd_96_json" },
                        nullptr,
                        tubeLstm96, tubeLstm96Norm, tubeLstm96Residual, tubeLstm96Loaded,
                        transALstm96, transBLstm96, transALstm96Norm, transBLstm96Norm,
                        transLstm96Residual, transLstm96Loaded);
    });

    guarded ([&]
    {
        // Read into a local first, so a document that is refused leaves the four members
        // untouched. The valid flag is copied last, once curve, size and norm are in place.
        tarvo::models::ExpansionDiff e;
        if (tarvo::models::readExpansionDiff (loadBinaryJson ("expansion_diff_hardware_json"), e))
        {
            expansionDiffCurve = std::move (e.curve);
            expansionDiffSize = e.size;
            expansionDiffNorm = e.norm;
            expansionDiffValid = e.valid;
        }
    });
}
