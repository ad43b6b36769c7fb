// tarvo_resgen: writes the generated embedded JSON resources of the plug-in into a folder
// (all but the trained networks).
//
//   tarvo_resgen <outdir>
//
// The output depends only on this program: fixed seeds, fixed iteration counts, one
// thread and a fixed number format, so a run reproduces the committed files byte for
// byte. The fallback model's error against the transfer characteristic goes to stderr.

#include "Documents.h"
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

// The networks of the processing models are trained against the reference stage
// models by tools/train/train_models.py and committed as they come out; this program
// writes only the documents that follow deterministically from the code.

struct StageFiles
{
    Stage stage;
    const char* curves;
};

const StageFiles stages[] = {
    { Stage::tube, "static_curves_tube_R.json" },
    { Stage::transformerA, "static_curves_trans_A.json" },
    { Stage::transformerB, "static_curves_trans_B.json" },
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

        std::cerr << "fallback model error against the transfer characteristic (stage domain, |x| <= 1):\n";
        generateFallback (dir);
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "tarvo_resgen: %s\n", e.what());
        return 1;
    }
}
