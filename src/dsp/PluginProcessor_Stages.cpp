// TEMPORARY STAND-INS for the stage units (tube with expansion, transformer with shelves,
// hysteresis, clipper, input calibration and loudness matching, model warm-up). Each one
// passes the signal through unchanged except for the fixed alignment delay the real unit
// keeps, so the chain's timing and latency are already those of the finished plug-in.
// The stage units replace this whole file.
#include "processor/PluginProcessor.h"

// TEMPORARY: the hysteresis, shelf, loudness-weighting and model preparation lands with the stages.
void VantrelProcessor::prepareStages (double, int) {}

// TEMPORARY: hysteresis re-preparation and shelf redesign at the new oversampled rate.
void VantrelProcessor::stagesRateChanged() {}

// TEMPORARY: LSTM and FiLM state reset.
void VantrelProcessor::resetModelStates() {}

// TEMPORARY: LSTM state reset after a non-finite output.
void VantrelProcessor::resetLstmStates() {}

// TEMPORARY: LSTM warm-up and FiLM reset for a new processing model.
void VantrelProcessor::warmUpModels (float, float) {}

// TEMPORARY: make-up gains, hysteresis filters and shelf designs.
void VantrelProcessor::beginStageBlock (tarvo::StageBlockContext&) {}

// TEMPORARY: neutral clipper arguments (the caller's defaults stay).
void VantrelProcessor::clipperTargets (const tarvo::StageBlockContext&, double*) {}

// TEMPORARY: no FiLM prepass.
template <typename T>
void VantrelProcessor::tubePrepass (T* const*, tarvo::StageBlockContext&) {}

// TEMPORARY: the tube stage's alignment delay only (what an inactive stage does).
template <typename T>
void VantrelProcessor::tubePass (T* const* ch, tarvo::StageBlockContext& ctx)
{
    const int delay = (osOrder >= 1) ? activeFir.modelFirDelay : 0;
    for (int i = 0; i < ctx.numSamples; ++i)
    {
        stageSmoothers.tubeAmountSmoother.getNextValue();
        stageSmoothers.expansionSmoother.getNextValue();
        for (int c = 0; c < ctx.numChannels; ++c)
            ch[c][i] = static_cast<T> (tarvo::plainDelayStep (stageAlignDelay[c], delay, static_cast<double> (ch[c][i])));
    }
    tubeModelPeak = 0.0f;
}

// TEMPORARY: shelves pass the signal unchanged.
template <typename T>
void VantrelProcessor::preTransformerShelves (T* const*, const tarvo::StageBlockContext&) {}

// TEMPORARY: no FiLM prepass.
template <typename T>
void VantrelProcessor::transformerPrepass (T* const*, tarvo::StageBlockContext&) {}

// TEMPORARY: nothing to choose or blend.
void VantrelProcessor::beginTransformerPass (tarvo::StageBlockContext&) {}

// TEMPORARY: the transformer stage's alignment delay only.
template <typename T>
T VantrelProcessor::transformerStage (T x, int c, int, float, tarvo::StageBlockContext&)
{
    const int delay = (osOrder >= 1) ? activeFir.modelFirDelay : 0;
    return static_cast<T> (tarvo::plainDelayStep (stageAlignDelay[2 + c], delay, static_cast<double> (x)));
}

// TEMPORARY: identity.
template <typename T>
T VantrelProcessor::hysteresisStage (T x, int, float, tarvo::StageBlockContext&) { return x; }

// TEMPORARY: identity.
template <typename T>
T VantrelProcessor::postTransformerShelves (T x, int, const tarvo::StageBlockContext&) { return x; }

// TEMPORARY: the clipper's FIR delay only (the same delay as the bypassed clipper).
template <typename T>
T VantrelProcessor::clipperSlot (T x, int c, bool outputSlot, const double*, tarvo::StageBlockContext&)
{
    double* line = outputSlot ? clipOutFirHistory[c] : clipFirHistory[c];
    return static_cast<T> (tarvo::plainDelayStep (line, activeFir.clipBypassDelay, static_cast<double> (x)));
}

// TEMPORARY: no model output, no residual peak.
void VantrelProcessor::endTransformerPass (tarvo::StageBlockContext&) { transModelPeak = 0.0f; }

// TEMPORARY: measurements idle.
void VantrelProcessor::measurementsBeginChunk() {}
template <typename T>
void VantrelProcessor::measureInput (const T* const*, int, int) {}
template <typename T>
void VantrelProcessor::measureOutput (const T* const*, int, int) {}

#define TARVO_STAGE_INSTANTIATE(T)                                                                            \
    template void VantrelProcessor::tubePrepass<T> (T* const*, tarvo::StageBlockContext&);                    \
    template void VantrelProcessor::tubePass<T> (T* const*, tarvo::StageBlockContext&);                       \
    template void VantrelProcessor::preTransformerShelves<T> (T* const*, const tarvo::StageBlockContext&);    \
    template void VantrelProcessor::transformerPrepass<T> (T* const*, tarvo::StageBlockContext&);             \
    template T VantrelProcessor::transformerStage<T> (T, int, int, float, tarvo::StageBlockContext&);        \
    template T VantrelProcessor::hysteresisStage<T> (T, int, float, tarvo::StageBlockContext&);              \
    template T VantrelProcessor::postTransformerShelves<T> (T, int, const tarvo::StageBlockContext&);        \
    template T VantrelProcessor::clipperSlot<T> (T, int, bool, const double*, tarvo::StageBlockContext&);    \
    template void VantrelProcessor::measureInput<T> (const T* const*, int, int);                             \
    template void VantrelProcessor::measureOutput<T> (const T* const*, int, int);

TARVO_STAGE_INSTANTIATE (float)
TARVO_STAGE_INSTANTIATE (double)
#undef TARVO_STAGE_INSTANTIATE
