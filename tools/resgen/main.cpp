// tarvo_resgen: writes every embedded JSON resource of the plug-in into a folder.
//
//   tarvo_resgen <outdir>
//
// The output depends only on this program: fixed seeds, fixed iteration counts, one
// thread and a fixed number format, so a run reproduces the committed files byte for
// byte. A summary of every model's error against the transfer characteristic goes to
// stderr.

#include "Documents.h"
#include "FilmFit.h"
#include "LstmFit.h"

#include <Eigen/Core>

#include <malloc.h>
#include <chrono>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
using namespace tarvo::resgen;
using tarvo::characteristic::Stage;

// Iterations of the optimiser per model size. Each size starts from the previous
// one's solution embedded unchanged (new units or channels contribute nothing yet); a
// fit that does not beat the smaller model on the report grid is discarded for that
// embedding, so a larger model is never further off than a smaller one.
constexpr int lstmIterations[] = { 1200, 250, 150 };
constexpr int lstmSizes[] = { 32, 64, 96 };
constexpr int filmIterations[] = { 500, 150, 60 };

struct StageFiles
{
    Stage stage;
    const char* lstmBase;  // + ".json", "_64.json", "_96.json"
    const char* filmBase;  // + ".json", "_plus.json", "_10L8ch.json"
    const char* curves;
    uint64_t seed;
};

const StageFiles stages[] = {
    { Stage::tube, "model_tube_R_lstm_sd", "film_tube_R", "static_curves_tube_R.json", 101 },
    { Stage::transformerA, "model_trans_A_lstm_sd", "film_trans_A", "static_curves_trans_A.json", 202 },
    { Stage::transformerB, "model_trans_B_lstm_sd", "film_trans_B", "static_curves_trans_B.json", 303 },
};

void writeFile (const std::filesystem::path& dir, const std::string& name, const std::string& text)
{
    std::ofstream out (dir / name, std::ios::binary | std::ios::trunc);
    out.write (text.data(), static_cast<std::streamsize> (text.size()));
    if (! out)
        throw std::runtime_error ("cannot write " + (dir / name).string());
}

auto startTime = std::chrono::steady_clock::now();

void report (const std::string& name, const FitError& e)
{
    const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - startTime).count();
    char buf[32];
    std::snprintf (buf, sizeof (buf), "  [%.1f s]", t);
    std::cerr << formatError (name, e) << buf << '\n';
}

void generateLstm (const std::filesystem::path& dir, const StageFiles& s)
{
    FitTarget target;
    target.stage = s.stage;
    target.norm = tarvo::characteristic::normFactor (s.stage);
    const FitGrid grid = makeTrainingGrid (target);
    LstmFitter fitter (target, s.seed);
    double previousRms = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        if (i == 0)
            fitter.initialise (lstmSizes[i]);
        else
            fitter.grow (lstmSizes[i]);
        const Eigen::VectorXd embedded = fitter.state();
        fitter.solveHead (grid);
        fitter.train (grid, lstmIterations[i]);
        FitError error = evaluateLstmFile (fitter.toFile(), target);
        if (i > 0 && error.rms > previousRms)
        {
            fitter.restore (embedded);
            error = evaluateLstmFile (fitter.toFile(), target);
        }
        previousRms = error.rms;
        const LstmFile file = fitter.toFile();
        const std::string name = std::string (s.lstmBase) + (i == 0 ? "" : "_" + std::to_string (lstmSizes[i])) + ".json";
        writeFile (dir, name, lstmDocument (file, target, true, error));
        report (name, error);
    }
}

void generateFilm (const std::filesystem::path& dir, const StageFiles& s)
{
    FitTarget target;
    target.stage = s.stage;
    target.norm = tarvo::characteristic::normFactor (s.stage);
    const FitGrid grid = makeTrainingGrid (target);
    FilmFitter fitter (target, s.seed + 7);
    double previousRms = 0.0;
    struct Size
    {
        int channels, layers;
        const char* suffix;
    };
    const Size sizes[] = { { 8, 10, "_10L8ch" }, { 16, 10, "" }, { 24, 20, "_plus" } };
    for (int i = 0; i < 3; ++i)
    {
        if (i == 0)
            fitter.initialise (sizes[i].channels, sizes[i].layers);
        else
            fitter.grow (sizes[i].channels, sizes[i].layers);
        const Eigen::VectorXd embedded = fitter.state();
        fitter.solveHead (grid);
        fitter.train (grid, filmIterations[i]);
        FitError error = evaluateFilmFile (fitter.toFile(), target);
        if (i > 0 && error.rms > previousRms)
        {
            fitter.restore (embedded);
            error = evaluateFilmFile (fitter.toFile(), target);
        }
        previousRms = error.rms;
        const FilmFile file = fitter.toFile();
        const std::string name = std::string (s.filmBase) + sizes[i].suffix + ".json";
        writeFile (dir, name, filmDocument (file, target, error));
        report (name, error);
    }
}

void generateFallback (const std::filesystem::path& dir)
{
    // One-input model of the tube at the middle drive setting, full output.
    FitTarget target;
    target.stage = Stage::tube;
    target.residual = false;
    target.knobInput = false;
    target.fixedKnob = 0.5;
    target.norm = 1.0f;
    const FitGrid grid = makeTrainingGrid (target);
    LstmFitter fitter (target, 404);
    fitter.initialise (32);
    fitter.solveHead (grid);
    fitter.train (grid, 400);
    const LstmFile file = fitter.toFile();
    const FitError error = evaluateLstmFile (file, target);
    writeFile (dir, "default_model.json", lstmDocument (file, target, false, error));
    report ("default_model.json", error);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <outdir>\n", argc > 0 ? argv[0] : "tarvo_resgen");
        return 2;
    }
    try
    {
        // Eigen chooses its product blocking from the cache sizes it detects; fixed
        // sizes keep the summation order, and so every bit of the result, the same on
        // every machine.
        Eigen::setCpuCacheSizes (32 * 1024, 256 * 1024, 2 * 1024 * 1024);
        // The fits allocate many short-lived matrices of a few hundred kB; keep them on
        // the heap instead of mapping and unmapping pages for each.
        mallopt (M_MMAP_THRESHOLD, 256 * 1024 * 1024);
        mallopt (M_TRIM_THRESHOLD, 512 * 1024 * 1024);
        startTime = std::chrono::steady_clock::now();

        const std::filesystem::path dir (argv[1]);
        std::filesystem::create_directories (dir);

        writeFile (dir, "filter_coefficients.json", filterCoefficientsDocument());
        writeFile (dir, "clipper_params.json", clipperParamsDocument());
        writeFile (dir, "expansion_diff_hardware.json", expansionDocument());
        for (const auto& s : stages)
            writeFile (dir, s.curves, staticCurvesDocument (s.stage));

        std::cerr << "model errors against the transfer characteristic (stage domain, |x| <= 1):\n";
        generateFallback (dir);
        for (const auto& s : stages)
            generateLstm (dir, s);
        for (const auto& s : stages)
            generateFilm (dir, s);
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "tarvo_resgen: %s\n", e.what());
        return 1;
    }
}
