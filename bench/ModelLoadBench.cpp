// The model phase of construction, apart from the rest of the constructor
// (BM_ProcessorConstruction in ProcessorBench.cpp measures the whole constructor).

#include "processor/PluginProcessor.h"

#include "models/FiLMModelLoader.h"
#include "models/ModelDocumentLoader.h"
#include "models/ResourceAccess.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace
{
// Both the parse call and the size lookup in the first benchmark go through these names, so a
// document added to the model phase but not listed here is absent from its time and its byte count
// alike.
const char* const embeddedDocuments[] = {
    "default_model_json", "filter_coefficients_json",
    "model_tube_R_lstm_sd_json", "model_trans_A_lstm_sd_json", "model_trans_B_lstm_sd_json",
    "static_curves_tube_R_json", "static_curves_trans_A_json", "static_curves_trans_B_json",
    "film_tube_R_json", "film_trans_A_json", "film_trans_B_json",
    "film_tube_R_plus_json", "film_trans_A_plus_json", "film_trans_B_plus_json",
    "film_tube_R_10L8ch_json", "film_trans_A_10L8ch_json", "film_trans_B_10L8ch_json",
    "model_tube_R_lstm_sd_64_json", "model_trans_A_lstm_sd_64_json", "model_trans_B_lstm_sd_64_json",
    "model_tube_R_lstm_sd_96_json", "model_trans_A_lstm_sd_96_json", "model_trans_B_lstm_sd_96_json",
    "expansion_diff_hardware_json",
};
} // namespace

// Parsing alone: every document the model phase reads.
static void BM_ParseEmbeddedDocuments (benchmark::State& state)
{
    // Summed over all iterations, because SetBytesProcessed expects the total for the run and
    // derives the rate from it.
    int64_t bytes = 0;
    for (auto _ : state)
    {
        for (const char* name : embeddedDocuments)
        {
            auto doc = tarvo::models::loadBinaryJson (name);
            benchmark::DoNotOptimize (doc);
            bytes += tarvo::resources::find (name).size;
        }
    }
    state.SetBytesProcessed (bytes);
}
BENCHMARK (BM_ParseEmbeddedDocuments)->Unit (benchmark::kMillisecond);

// The whole model phase (create and fill 18 models and 18 blocks, curve sets, tables).
static void BM_ModelPhase (benchmark::State& state)
{
    // Built once outside the loop, so the constructor is not timed; each iteration repeats the
    // phase on the same instance, creating the objects before loadModels fills them.
    VantrelProcessor proc;
    for (auto _ : state)
    {
        proc.createModelObjects();
        proc.loadModels();
        benchmark::DoNotOptimize (proc.transLstm96Loaded);
    }
}
BENCHMARK (BM_ModelPhase)->Unit (benchmark::kMillisecond);

// Parsed document into models: the loaders' own share, without parsing.
static void BM_FillFromParsedDocuments (benchmark::State& state)
{
    // Parsed before the loop, which keeps JSON parsing out of the timing; the loop only reads
    // these documents.
    const auto lstm = tarvo::models::loadBinaryJson ("model_tube_R_lstm_sd_96_json");
    const auto film = tarvo::models::loadBinaryJson ("film_tube_R_plus_json");
    const auto curves = tarvo::models::loadBinaryJson ("static_curves_tube_R_json");
    std::unique_ptr<LstmModel96> models[2] { std::make_unique<LstmModel96>(), std::make_unique<LstmModel96>() };
    // The block and its dense head are reused, so later iterations overwrite weights that are
    // already loaded.
    FiLMWaveNetConvBlock<24, 2, 20> block;
    Eigen::RowVectorXf denseW;
    float denseB = 0.0f;

    for (auto _ : state)
    {
        // These outputs start afresh in each iteration, so the allocations made while filling them
        // are part of the measured time.
        float norm = 1.0f;
        bool residual = false;
        ParsedLSTMWeights w;
        ParsedDenseWeights d;
        benchmark::DoNotOptimize (tarvo::models::loadLstmDocument (lstm, models, norm, residual, w, d));
        benchmark::DoNotOptimize (tarvo::models::loadFiLMModelGeneric (film, block, denseW, denseB, "FiLM+"));
        StaticCurveSet set;
        tarvo::models::loadStaticCurves (curves, set);
        std::vector<float> gains;
        // Needs the set filled by loadStaticCurves just above.
        computeTubeGainComp (set, gains);
        benchmark::DoNotOptimize (gains.data());
    }
}
BENCHMARK (BM_FillFromParsedDocuments)->Unit (benchmark::kMillisecond);
