// The stage units of the oversampled render: the tube stage with the analog expansion,
// the shelves, the transformer stage, the hysteresis and the clipper slots, plus the
// model bookkeeping around them (warm-up, resets, FiLM prepasses). The render's frame
// (PluginProcessor_Render.cpp) decides the order; everything per sample lives here.
#include "processor/PluginProcessor.h"

#include "dsp/AnalogExpansion.h"
#include "dsp/AntiAliasedClipper.h"
#include "dsp/GainTargets.h"
#include "dsp/FilterShelfDesign.h"

#include <cmath>

using tarvo::CachedParam;

namespace
{
template <typename Model>
void resetPair (std::unique_ptr<Model> (&models)[2]) noexcept
{
    // A slot may hold no model, so each is tested before its state is cleared.
    for (auto& m : models)
        if (m != nullptr)
            m->reset();
}

/** Make-up gain of a curve set at knob k: the per-curve gains interpolated along the gain
    bracket (below the first curve the first segment extends, above the last the last gain
    holds). 1 when the set or the gains are missing. */
float makeUpGain (const StaticCurveSet& set, const std::vector<float>& gains, float k) noexcept
{
    const size_t n = set.curves.size();
    // The fallback is a gain of exactly 1, so a set without measured gains passes through at its
    // own level instead of being silenced.
    if (gains.empty() || n == 0)
        return 1.0f;
    // One curve gives no segment to interpolate, so its gain holds for every knob position and the
    // bracket search is skipped.
    if (n == 1)
        return gains[0];
    const auto br = curves::findGainBracket (set, k);
    const auto lo = static_cast<size_t> (br.lo), hi = static_cast<size_t> (br.hi);
    // The bracket comes from the curves while the gains are a separate list. If that list is
    // shorter, unity is returned instead of reading past its end.
    if (hi >= gains.size())
        return 1.0f;
    // With gains 1.0 and 0.8 around the knob and t = 0.25, the result is 1.0 + 0.25 * (0.8 - 1.0)
    // = 0.95.
    return gains[lo] + br.t * (gains[hi] - gains[lo]);
}

/** The symmetric stage FIR over the newest value s and the history (most recent first),
    then the history shift. */
double stageFir (double s, double* history, const double* h, int length) noexcept
{
    // A length of 0 or 1 means no filter. The stages pass 0 without oversampling, which returns
    // the sample untouched and leaves the history alone.
    if (length < 2)
        return s;
    // The symmetry lets each coefficient serve two samples, so only the first half of h is read.
    // The length must be even: for 4, h[0] takes s and history[2], and h[1] takes history[0] and
    // history[1]. The history needs length - 1 entries.
    const int half = length / 2;
    double acc = h[0] * (s + history[length - 2]);
    for (int k = 1; k < half; ++k)
        acc += h[k] * (history[k - 1] + history[length - 2 - k]);
    // The shift runs from the oldest entry down, so each value is copied before it is overwritten.
    // It comes after the sum, which still needs the old positions.
    for (int k = length - 2; k >= 1; --k)
        history[k] = history[k - 1];
    history[0] = s;
    return acc;
}

/** A model output that reached the audio path: 0 when not finite, denormal-sized values
    flushed, excursions held to +-3 before the later stages. */
float saneModelOutput (float y) noexcept
{
    // This test has to come first, because a NaN fails every comparison and would pass through the
    // limiter below unchanged.
    if (! std::isfinite (y))
        return 0.0f;
    if (std::abs (y) < 1e-15f)
        return 0.0f;
    return juce::jlimit (-3.0f, 3.0f, y);
}

// Finishes one output sample of a recurrent model: bounded, the residual gated while the
// stage has no signal, and a non-finite result dropped with the model's state reset so it
// cannot stay poisoned.
template <typename Path>
float finishRecurrentOutput (Path& path, int c, float yf, float xf, float bound, bool signalPresent, float& peak,
                             bool& fault) noexcept
{
    // The bound applies to the model's own output, before a residual model gets its input added
    // back. A NaN fails both comparisons, so the clamp cannot turn it into a plausible number.
    if (yf > bound)
        yf = bound;
    else if (yf < -bound)
        yf = -bound;
    // A residual model predicts only the difference from its input, so the input xf is added here.
    // Other models already give the full output, and neither the gate nor the peak applies to
    // them.
    if (path.residual)
    {
        float r = yf;
        // The peak is taken before the gate, so it still shows what the model puts out while the
        // stage has no signal. A NaN loses the comparison in jmax and leaves the peak as it was.
        peak = juce::jmax (peak, std::abs (r));
        if (! signalPresent)
            r = 0.0f;
        yf = r + xf;
    }
    if (! std::isfinite (yf))
    {
        // The flag is only ever raised here, so one bad sample stays visible to the caller for the
        // rest of the pass. Only channel c is reset; the other one keeps its running state.
        fault = true;
        path.resetChannel (c);
        return 0.0f;
    }
    return saneModelOutput (yf);
}
} // namespace

//==============================================================================
// Life cycle

void VantrelProcessor::prepareStages (double sampleRate, int samplesPerBlock)
{
    // The stage state exists for two channels at most, so the bus width is held to 1 or 2, even
    // when the host reports no inputs.
    const int inputs = juce::jmax (1, juce::jmin (2, getTotalNumInputChannels()));
    // The hysteresis runs inside the oversampled section and takes osSampleRate, which must
    // therefore be current before this call. The calibration and the loudness matcher below take
    // the host's rate.
    hysteresis.prepare (osSampleRate, inputs);
    hysteresisGate[0] = hysteresisGate[1] = 0.0f;
    inputCalibration.prepare (sampleRate);
    loudnessMatcher.prepare (sampleRate);
    // This value lies far from a real shelf gain, so the next beginStageBlock() finds both shelves
    // changed and designs them for the current rate.
    lowShelfLastGain = highShelfLastGain = -999.0f;
    clipReductionBlock[0] = clipReductionBlock[1] = 0.0f;

    // The knobs are stored in percent and the models take fractions, so 50 becomes 0.5. The same
    // two values serve the warm-ups, the published states and the first curve blends.
    const float kt = param (CachedParam::tubeDrive) * 0.01f;
    const float kx = param (CachedParam::transTolerance) * 0.01f;
    lstmWarmup32 (kt, kx);
    lstmWarmup64_96 (kt, kx);
    // The models have just settled at the knobs: their states are the first set a starting
    // model copies in; from here on the helper keeps the set current when a knob moves.
    const auto warmSources = lstmWarmSources();
    lstmWarmStates.setSources (warmSources);
    lstmWarmStates.publishSettled (warmSources, kt, kx);
    lstmWarmStates.startWatching (cachedParam (CachedParam::tubeDrive), cachedParam (CachedParam::transTolerance));

    // Blend the curves now, so the audio thread's first blend finds its tables sized.
    const bool patternB = param (CachedParam::transPattern) > 0.5f;
    if (tubeCurveSet.valid)
    {
        blendCurveSet (tubeCurveSet, kt, tubeBlendedCurve);
        // The gain is stored with the curve because tubePass() compares it with the knob to decide
        // whether a new blend is due. The two must be written together.
        tubeBlendedGain = kt;
    }
    const auto& transSet = patternB ? transBCurveSet : transACurveSet;
    if (transSet.valid)
    {
        blendCurveSet (transSet, kx, transBlendedCurve);
        transBlendedGain = kx;
        // Both patterns share one blended table, so the pattern is remembered as well as the gain.
        // Otherwise a pattern switch at an unchanged knob would keep the old curve.
        transBlendedPattern = patternB;
    }

    // The buffers hold four times the host block: 512 samples give 2048 frames. chooseStagePath()
    // compares its block length with the output buffers sized from this.
    const int maxFrames = juce::jmax (samplesPerBlock, 1) * 4;
    // The three FiLM families differ in block type and buffers but need the same preparation, so
    // one generic lambda serves them all. It allocates, which is why it belongs here and not in
    // the render.
    auto prepareFamily = [maxFrames] (auto& tube, auto& transA, auto& transB, std::vector<float> (&tubeTmp)[2],
                                      std::vector<float> (&tubePairs)[2], std::vector<float> (&tubeOut)[2],
                                      std::vector<float> (&transTmp)[2], std::vector<float> (&transPairs)[2],
                                      std::vector<float> (&transOut)[2])
    {
        for (auto* blocks : { &tube, &transA, &transB })
            for (auto& b : *blocks)
                if (b != nullptr)
                {
                    b->prepare (maxFrames);
                    b->reset();
                }
        using BlockType = typename std::remove_reference_t<decltype (tube[0])>::element_type;
        // The channel count is a compile-time constant of the block type, so each family gets
        // scratch space for its own width: maxFrames * ch values, against two per frame for the
        // pairs and one for the output.
        const auto ch = static_cast<size_t> (BlockType::channels);
        for (int c = 0; c < 2; ++c)
        {
            for (auto* v : { &tubeTmp[c], &transTmp[c] })
                v->assign ((size_t) maxFrames * ch, 0.0f);
            for (auto* v : { &tubePairs[c], &transPairs[c] })
                v->assign ((size_t) maxFrames * 2, 0.0f);
            for (auto* v : { &tubeOut[c], &transOut[c] })
                v->assign ((size_t) maxFrames, 0.0f);
        }
    };
    prepareFamily (filmTubeBlocks, filmTransABlocks, filmTransBBlocks, filmTubeTmp, filmTubePairs, filmTubeOut,
                   filmTransTmp, filmTransPairs, filmTransOut);
    prepareFamily (filmPlusTubeBlocks, filmPlusTransABlocks, filmPlusTransBBlocks, filmPlusTubeTmp, filmPlusTubePairs,
                   filmPlusTubeOut, filmPlusTransTmp, filmPlusTransPairs, filmPlusTransOut);
    prepareFamily (filmMinusTubeBlocks, filmMinusTransABlocks, filmMinusTransBBlocks, filmMinusTubeTmp,
                   filmMinusTubePairs, filmMinusTubeOut, filmMinusTransTmp, filmMinusTransPairs, filmMinusTransOut);

    // The hysteresis starts the new run without memory of the last one, like the FiLM blocks reset
    // just above.
    hysteresis.reset();
}

// Renews what depends on the oversampled rate, the hysteresis and the shelf designs, and leaves
// the recurrent and FiLM states alone. osSampleRate must already hold the new rate.
void VantrelProcessor::stagesRateChanged()
{
    hysteresis.prepare (osSampleRate, juce::jmax (1, juce::jmin (2, getTotalNumInputChannels())));
    // The shelf coefficients were computed for the old rate. Forgetting the last gains forces a
    // new design at the next block even though no knob moved.
    lowShelfLastGain = highShelfLastGain = -999.0f;
}

// ---- LSTM warm-ups: src/models/PluginProcessor_LSTM32.cpp, PluginProcessor_LSTM_Precise.cpp ----

void VantrelProcessor::resetFilmBlocks() noexcept
{
    // The lambda is generic because the families use different block types. Empty slots are
    // skipped, so this also works when a family did not load.
    auto resetBlocks = [] (auto& blocks)
    {
        for (auto& b : blocks)
            if (b != nullptr)
                b->reset();
    };
    resetBlocks (filmTubeBlocks);
    resetBlocks (filmTransABlocks);
    resetBlocks (filmTransBBlocks);
    resetBlocks (filmPlusTubeBlocks);
    resetBlocks (filmPlusTransABlocks);
    resetBlocks (filmPlusTransBBlocks);
    resetBlocks (filmMinusTubeBlocks);
    resetBlocks (filmMinusTransABlocks);
    resetBlocks (filmMinusTransBBlocks);
}

// Clears the memory of the networks only. The hysteresis, the shelves and the other filters are
// handled by resetStageHistory().
void VantrelProcessor::resetModelStates()
{
    resetLstmStates();
    resetFilmBlocks();
}

// Covers every size and both transformer patterns, not just the selected ones, so a model or
// pattern chosen later does not resume from the state of an earlier signal.
void VantrelProcessor::resetLstmStates()
{
    resetPair (tubeLstm32);
    resetPair (transALstm32);
    resetPair (transBLstm32);
    resetPair (tubeLstm64);
    resetPair (transALstm64);
    resetPair (transBLstm64);
    resetPair (tubeLstm96);
    resetPair (transALstm96);
    resetPair (transBLstm96);
}

// Model starts (warmUpModelsFor, lstmWarmSources): src/models/PluginProcessor_ModelStart.cpp

void VantrelProcessor::resetStageHistory() noexcept
{
    // A fresh preparation of the hysteresis (its rate is unchanged, nothing allocates) also
    // puts the bloom corner back to rest, which a plain reset keeps.
    hysteresis.prepare (osSampleRate, juce::jmax (1, juce::jmin (2, getTotalNumInputChannels())));
    // The gates live outside the hysteresis object and are handed to it per sample, so preparing
    // it does not clear them.
    hysteresisGate[0] = hysteresisGate[1] = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        renderHpf[c].reset();
        baseRateHpf[c].reset();
        baseRateLpf[c].reset();
        // Index 0 is the low shelf and index 1 the high one. Only their running state is cleared;
        // the designs stay valid because the rate has not changed.
        shelfFilters[0][c].reset();
        shelfFilters[1][c].reset();
    }
    resetRenderStateGroups (false);
    fluctuation.restart();
}

//==============================================================================
// Per-block set-up

void VantrelProcessor::chooseStagePath (ModelStagePath& path, bool tube, const tarvo::StageBlockContext& ctx) noexcept
{
    const int m = ctx.model;
    // Everything from the last block is dropped first. step() and its siblings take the first
    // family pointer that is not null, so one left over from another model would win over the one
    // chosen below.
    path = {};
    // This is the gain at the knob's target. tubePass() replaces it in the Standard model while
    // the drive glides. The tube stage applies make-up only in its Standard branch, the
    // transformer stage in all three.
    path.makeUp = tube ? makeUpGain (tubeCurveSet, tubeGainComp, ctx.kt)
                       : (ctx.patternB ? makeUpGain (transBCurveSet, transBGainComp, ctx.kx)
                                       : makeUpGain (transACurveSet, transAGainComp, ctx.kx));
    // The Standard model works from the blended curve and scales by gRef itself, so it needs no
    // network pointers or norm.
    if (m == tarvo::modelStandard)
    {
        path.kind = ModelStagePath::standard;
        return;
    }

    // The flags in ctx decide whether the prepass output is used. Without them a hybrid model
    // falls through to the recurrent branch below and ends up on the 32-unit family.
    if (tube ? ctx.filmTube : ctx.filmTrans)
    {
        path.kind = ModelStagePath::film;
        float norm = 1.0f;
        if (m == tarvo::modelHybrid)
        {
            norm = tube ? filmTubeNorm : (ctx.patternB ? filmTransBNorm : filmTransANorm);
            path.filmOut = tube ? filmTubeOut : filmTransOut;
        }
        else if (m == tarvo::modelHybridPlus)
        {
            norm = tube ? filmPlusTubeNorm : (ctx.patternB ? filmPlusTransBNorm : filmPlusTransANorm);
            path.filmOut = tube ? filmPlusTubeOut : filmPlusTransOut;
        }
        else
        {
            norm = tube ? filmMinusTubeNorm : (ctx.patternB ? filmMinusTransBNorm : filmMinusTransANorm);
            path.filmOut = tube ? filmMinusTubeOut : filmMinusTransOut;
        }
        // One product carries both the network's level and the reference gain. The prepass is
        // given the same product, so the scaling on the way in matches the one on the way out: a
        // norm of 2 at gRef 0.5 gives 1. It must not be zero, since its inverse is taken next.
        path.norm = norm * ctx.gRef;
        path.invNorm = 1.0f / path.norm;
        // A block longer than the prepass buffers was not computed: hear the dry path.
        for (int c = 0; c < ctx.numChannels; ++c)
            if (path.filmOut[c].size() < static_cast<size_t> (ctx.numSamples))
                path.filmOut = nullptr;
        return;
    }

    // LSTM: the model's own family when it loaded, else the 32-unit family (which every
    // active stage has; the block processing enables a stage only then).
    path.kind = ModelStagePath::lstm;
    // The branches below set one family pointer together with the norm and residual flag that
    // belong to it. Mixing these between families would give the wrong level or add the input
    // twice.
    float norm = 1.0f;
    if (tube)
    {
        if (m == tarvo::modelExtreme && tubeLstm96Loaded)
        {
            path.lstm96 = tubeLstm96;
            norm = tubeLstm96Norm;
            path.residual = tubeLstm96Residual;
        }
        else if (m == tarvo::modelProfessionalPlus && tubeLstm64Loaded)
        {
            path.lstm64 = tubeLstm64;
            norm = tubeLstm64Norm;
            path.residual = tubeLstm64Residual;
        }
        else
        {
            path.lstm32 = tubeLstm32;
            norm = tubeLstm32Norm;
            path.residual = tubeLstm32Residual;
        }
    }
    else
    {
        // The pattern picks the weights and the norm, while the residual flag is shared by both
        // patterns of a family.
        const bool b = ctx.patternB;
        if (m == tarvo::modelExtreme && transLstm96Loaded)
        {
            path.lstm96 = b ? transBLstm96 : transALstm96;
            norm = b ? transBLstm96Norm : transALstm96Norm;
            path.residual = transLstm96Residual;
        }
        else if (m == tarvo::modelProfessionalPlus && transLstm64Loaded)
        {
            path.lstm64 = b ? transBLstm64 : transALstm64;
            norm = b ? transBLstm64Norm : transALstm64Norm;
            path.residual = transLstm64Residual;
        }
        else
        {
            path.lstm32 = b ? transBLstm32 : transALstm32;
            norm = b ? transBLstm32Norm : transALstm32Norm;
            path.residual = transLstm32Residual;
        }
    }
    path.norm = norm * ctx.gRef;
    path.invNorm = 1.0f / path.norm;
}

// Advances one channel by one sample and returns the raw network output, still to be multiplied by
// norm. The input u is already scaled by invNorm and the knob goes in unscaled as the second
// input. With no family chosen the result is 0.
float VantrelProcessor::ModelStagePath::step (int c, float u, float knob) noexcept
{
    const float in[2] { u, knob };
    if (lstm96 != nullptr)
        return lstm96[c]->forward (in);
    if (lstm64 != nullptr)
        return lstm64[c]->forward (in);
    if (lstm32 != nullptr)
        return lstm32[c]->forward (in);
    return 0.0f;
}

// Advances both channels by one sample and leaves the raw results in pairOutput. Both models of
// the family must exist. Calling step() for the same sample as well would move the states on
// twice.
void VantrelProcessor::ModelStagePath::stepBoth (float u0, float u1, float knob) noexcept
{
    const float in0[2] { u0, knob }, in1[2] { u1, knob };
    if (lstm96 != nullptr)
        LstmModel96::forwardPair (*lstm96[0], *lstm96[1], in0, in1, pairOutput[0], pairOutput[1]);
    else if (lstm64 != nullptr)
        LstmModel64::forwardPair (*lstm64[0], *lstm64[1], in0, in1, pairOutput[0], pairOutput[1]);
    else if (lstm32 != nullptr)
        LstmModel32::forwardPair (*lstm32[0], *lstm32[1], in0, in1, pairOutput[0], pairOutput[1]);
    else
        pairOutput[0] = pairOutput[1] = 0.0f;
    // Marks pairOutput as holding this sample's results. tubePass() clears the mark at the end of
    // each sample, so an old pair cannot be taken for a new one.
    pairStepped = true;
}

// Uses the same order of families as step(), so it resets the very model that produced the bad
// output. Standard and FiLM paths have no pointer set and nothing happens.
void VantrelProcessor::ModelStagePath::resetChannel (int c) noexcept
{
    if (lstm96 != nullptr)
        lstm96[c]->reset();
    else if (lstm64 != nullptr)
        lstm64[c]->reset();
    else if (lstm32 != nullptr)
        lstm32[c]->reset();
}

void VantrelProcessor::beginStageBlock (tarvo::StageBlockContext& ctx)
{
    // Shelves: redesigned at the oversampled rate when their gain moved, whether or not
    // they are switched on, so a shelf switched on later starts with current values.
    const float lowGain = param (CachedParam::lowShelfGain);
    if (tarvo::filters::shelfNeedsRedesign (lowGain, lowShelfLastGain))
    {
        // One design is assigned to both channels, which keeps the stereo image even. The gain
        // test above spares the design work while the knob rests.
        const auto c = tarvo::filters::lowShelf (osSampleRate, lowGain);
        for (auto& f : shelfFilters[0])
            tarvo::filters::assign (f, c);
    }
    const float highGain = param (CachedParam::highShelfGain);
    if (tarvo::filters::shelfNeedsRedesign (highGain, highShelfLastGain))
    {
        const auto c = tarvo::filters::highShelf (osSampleRate, highGain);
        for (auto& f : shelfFilters[1])
            tarvo::filters::assign (f, c);
    }

    // The reduction and the peaks describe one block, so they start from zero here. This must run
    // before any stage of the block, or their values would be lost.
    clipReductionBlock[0] = clipReductionBlock[1] = 0.0f;
    tubeStagePath.peak = transStagePath.peak = 0.0f;
    transInputPeak = 0.0f;
    juce::ignoreUnused (ctx);
}

// Turns the clipper knobs into the six values of one block. The target array needs room for all
// six, and clipperSlot() reads them by the same index.
void VantrelProcessor::clipperTargets (const tarvo::StageBlockContext&, double* targets)
{
    tarvo::clipper::Controls in;
    in.ceiling = param (CachedParam::analogClipCeil);
    in.character = param (CachedParam::analogClipChar);
    in.driveDb = param (CachedParam::analogClipTone);
    in.symmetry = param (CachedParam::clipSymmetry);
    // The bias mode and the mutes are atomics, read once here so that all six values of a block
    // come from the same settings.
    in.biasMode = clipBiasMode.load();
    in.muteCharacter = muteClipCh.load();
    in.muteSymmetry = muteClipSym.load();
    const auto a = tarvo::clipper::mapControls (in);
    // This order is a contract with clipperSlot(), which picks drive from 0, the gains from 1 and
    // 2, the negative ceiling from 3 and the knees from 4 and 5. Changing it here alone would swap
    // parameters without a compile error.
    targets[0] = a.drive;
    targets[1] = a.gainPos;
    targets[2] = a.gainNeg;
    targets[3] = a.ceilNeg;
    targets[4] = a.kneePos;
    targets[5] = a.kneeNeg;
}

//==============================================================================
// FiLM prepasses: the whole block through the stage's network before the per-sample pass;
// the left channel runs here, the right one on the FiLM worker when there is one.

// ---- filmStagePrepass (left here, right on the FiLM worker): src/models/PluginProcessor_FiLM.cpp ----

template <typename T>
void VantrelProcessor::tubePrepass (T* const* ch, tarvo::StageBlockContext& ctx)
{
    const int n = ctx.numSamples, c = ctx.numChannels;
    // The networks take one knob per block: where the drive's glide stands at its start.
    const float kt = tarvo::tubeKnobNow (stageSmoothers.tubeAmountSmoother, ctx.kt);
    // Only the three hybrid models have a prepass; any other model leaves the audio and buffers
    // untouched. The norm handed over is the one chooseStagePath() later puts in path.norm, which
    // tubePass() uses to scale the results back.
    switch (ctx.model)
    {
        case tarvo::modelHybrid:
            filmStagePrepass (filmTubeBlocks, filmTubeTmp, filmTubePairs, filmTubeOut, filmTubeDenseW, filmTubeDenseB,
                              filmTubeNorm * ctx.gRef, kt, ch, c, n);
            break;
        case tarvo::modelHybridPlus:
            filmStagePrepass (filmPlusTubeBlocks, filmPlusTubeTmp, filmPlusTubePairs, filmPlusTubeOut, filmPlusTubeDenseW,
                              filmPlusTubeDenseB, filmPlusTubeNorm * ctx.gRef, kt, ch, c, n);
            break;
        case tarvo::modelHybridMinus:
            filmStagePrepass (filmMinusTubeBlocks, filmMinusTubeTmp, filmMinusTubePairs, filmMinusTubeOut,
                              filmMinusTubeDenseW, filmMinusTubeDenseB, filmMinusTubeNorm * ctx.gRef, kt, ch, c, n);
            break;
        default:
            break;
    }
}

template <typename T>
void VantrelProcessor::transformerPrepass (T* const* ch, tarvo::StageBlockContext& ctx)
{
    // The buffer must already hold the transformer's input, after the tube stage and the
    // pre-shelves, because transformerStage() adds the results sample by sample to that same
    // signal.
    const int n = ctx.numSamples, c = ctx.numChannels;
    const bool b = ctx.patternB;
    switch (ctx.model)
    {
        case tarvo::modelHybrid:
            // Blocks, weights, biases and norm all follow the pattern and have to be switched
            // together. The scratch and output buffers are shared, as only one pattern runs in a
            // block. The knob is the block's kx, without the glide of the tube stage.
            filmStagePrepass (b ? filmTransBBlocks : filmTransABlocks, filmTransTmp, filmTransPairs, filmTransOut,
                              b ? filmTransBDenseW : filmTransADenseW, b ? filmTransBDenseB : filmTransADenseB,
                              (b ? filmTransBNorm : filmTransANorm) * ctx.gRef, ctx.kx, ch, c, n);
            break;
        case tarvo::modelHybridPlus:
            filmStagePrepass (b ? filmPlusTransBBlocks : filmPlusTransABlocks, filmPlusTransTmp, filmPlusTransPairs,
                              filmPlusTransOut, b ? filmPlusTransBDenseW : filmPlusTransADenseW,
                              b ? filmPlusTransBDenseB : filmPlusTransADenseB,
                              (b ? filmPlusTransBNorm : filmPlusTransANorm) * ctx.gRef, ctx.kx, ch, c, n);
            break;
        case tarvo::modelHybridMinus:
            filmStagePrepass (b ? filmMinusTransBBlocks : filmMinusTransABlocks, filmMinusTransTmp, filmMinusTransPairs,
                              filmMinusTransOut, b ? filmMinusTransBDenseW : filmMinusTransADenseW,
                              b ? filmMinusTransBDenseB : filmMinusTransADenseB,
                              (b ? filmMinusTransBNorm : filmMinusTransANorm) * ctx.gRef, ctx.kx, ch, c, n);
            break;
        default:
            break;
    }
}

//==============================================================================
// Tube stage with the analog expansion

float VantrelProcessor::expansionTerm (float z) const noexcept
{
    // Looks up the difference curve at a scaled level z. The result is added on top of the model's
    // output, weighted by the smoothed expansion amount, so the expansion works the same way with
    // each kind of model.
    return tarvo::expansion::difference (expansionDiffCurve.data(), expansionDiffSize, expansionDiffValid, z);
}

template <typename T>
void VantrelProcessor::tubePass (T* const* ch, tarvo::StageBlockContext& ctx)
{
    const int n = ctx.numSamples;
    const int numCh = ctx.numChannels;
    auto& path = tubeStagePath;
    const bool active = ctx.tubeActive;
    const int m = ctx.model;

    // A new drive reaches the stage over the 5 ms of its amount's ramp, like the other knobs:
    // "Standard" re-blends its curve and make-up gain every few samples on the way, the
    // recurrent models take the knob sample by sample. Switched at once at the block
    // boundary, the curve or the conditioning stepped the output.
    bool standardGlide = false;
    if (active)
    {
        chooseStagePath (path, true, ctx);
        if (path.kind == ModelStagePath::standard && tubeCurveSet.valid)
        {
            // Normally prepareStages() has blended already. This covers a curve set that became
            // valid without a blend, so the glide below has a table and a gain to start from.
            if (! tubeBlendedCurve.valid)
            {
                blendCurveSet (tubeCurveSet, ctx.kt, tubeBlendedCurve);
                tubeBlendedGain = ctx.kt;
            }
            standardGlide = true;
            // The make-up follows the gain the table was blended at, not the knob's target. Curve
            // and gain then move together and the level does not jump at the start of a glide.
            path.makeUp = makeUpGain (tubeCurveSet, tubeGainComp, tubeBlendedGain);
        }
    }

    const bool oversampled = osOrder >= 1;
    // Without oversampling both are 0: stageFir() then returns its input and no alignment delay is
    // run.
    const int firLength = oversampled ? activeFir.modelFirLength : 0;
    const int alignDelay = oversampled ? activeFir.modelFirDelay : 0;
    const bool curveUsable = tubeBlendedCurve.valid && tubeBlendedCurve.size >= 2;
    const float gRef = ctx.gRef;
    const float invGRef = 1.0f / gRef;
    // The limit follows the block's input level: a peak of 0.5 gives 3.1 * 0.5 + 0.01 = 1.56. The
    // small constant keeps the range open when the input is silent.
    const float clampBound = 3.1f * ctx.inputPeak + 0.01f;
    const float expansionScale = 1.0f / (expansionDiffNorm * gRef);
    const int expansionChannel = ctx.msFlag ? 1 : 0;
    // Mid/side work needs two channels and an active stage. Otherwise the samples pass as they are
    // and must be neither encoded nor decoded.
    const bool stereoMs = ctx.msFlag && numCh == 2 && active;
    // Both channels of a recurrent model step together: their inputs are known before
    // either output is used, and one pass over the weights serves the two.
    const bool pairedSteps = active && numCh == 2 && path.kind == ModelStagePath::lstm;
    path.pairStepped = false;
    float peak = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // The smoothers advance once per sample frame, not per channel, so both channels share one
        // value. They also run while the stage is inactive, so their ramps keep time.
        const float a = stageSmoothers.tubeAmountSmoother.getNextValue();
        const float e = stageSmoothers.expansionSmoother.getNextValue();
        const bool expansionOn = e > 0.001f;

        // Read after the smoother has advanced, because the knob's place is taken from that
        // smoother's current position.
        const float knob = tarvo::tubeKnobNow (stageSmoothers.tubeAmountSmoother, ctx.kt);
        // A blend is costly, so a moving knob gets one at samples 0, 16, 32 and so on: a 5 ms ramp
        // at 192 kHz has 960 samples and needs about 60. Arrival at the target blends at once,
        // even off that grid, so the glide ends on the exact curve. A resting knob matches
        // tubeBlendedGain and costs nothing.
        if (standardGlide && knob != tubeBlendedGain && (knob == ctx.kt || i % 16 == 0))
        {
            blendCurveSet (tubeCurveSet, knob, tubeBlendedCurve);
            tubeBlendedGain = knob;
            path.makeUp = makeUpGain (tubeCurveSet, tubeGainComp, knob);
        }

        // A block that arrives encoded must not be encoded again. Otherwise the sample is encoded
        // just while the expansion is on, and this has to happen before the paired step so the
        // models see the encoded channels.
        if (stereoMs && expansionOn && ! ctx.blockEncoded)
            tarvo::expansion::encodeMidSide (ch[0][i], ch[1][i]);

        if (pairedSteps)
            path.stepBoth (static_cast<float> (ch[0][i]) * path.invNorm, static_cast<float> (ch[1][i]) * path.invNorm, knob);

        for (int c = 0; c < numCh; ++c)
        {
            const T x = ch[c][i];
            T xMix = x;
            if (active)
            {
                const bool withExpansion = expansionOn && c == expansionChannel;
                const float xf = static_cast<float> (x);
                // The dry side of the mix starts as the undelayed input. Only the Standard branch
                // replaces it, because only its wet signal passes the stage FIR.
                T dry = x;
                double y = 0.0;

                if (path.kind == ModelStagePath::standard)
                {
                    const float u = xf * invGRef;
                    float v = u;
                    if (oversampled)
                    {
                        // The antialiased lookup works from this input and the one before it, so
                        // the previous input is kept per channel and stored only after the call.
                        v = blendedADAA (tubeBlendedCurve, u, adaaPrevInput[c]);
                        adaaPrevInput[c] = u;
                    }
                    else if (curveUsable)
                    {
                        v = blendedLookup (tubeBlendedCurve, u);
                    }
                    float yf = v * gRef;
                    // The expansion is added before the FIR, so its harmonics are filtered and
                    // scaled by the make-up together with the curve's output.
                    if (withExpansion)
                        yf += e * expansionTerm (xf * expansionScale);
                    y = stageFir (static_cast<double> (yf), stageFirHistory[c], activeFir.modelFirCoeffs, firLength);
                    y *= static_cast<double> (path.makeUp);
                    // The wet signal leaves the FIR late. Delaying the dry signal by the same
                    // amount keeps the two aligned; mixed unaligned, they would cancel at some
                    // frequencies.
                    if (oversampled && alignDelay > 0)
                        dry = static_cast<T> (tarvo::plainDelayStep (stageAlignDelay[c], alignDelay, static_cast<double> (x)));
                }
                else if (path.kind == ModelStagePath::film)
                {
                    // The network ran over the whole block beforehand and left its residual here.
                    // Without usable results the residual is 0 and the stage returns its input.
                    float r = path.filmOut != nullptr ? path.filmOut[c][(size_t) i] * path.norm : 0.0f;
                    peak = juce::jmax (peak, std::abs (r));
                    if (! tubeSignalPresent)
                        r = 0.0f;
                    float yf = saneModelOutput (r + xf);
                    if (withExpansion)
                        yf += e * expansionTerm (xf * path.invNorm);
                    y = yf;
                }
                else
                {
                    const float u = xf * path.invNorm;
                    // The raw output is scaled back by norm before the bound is applied, so
                    // clampBound is in signal units. The gate, the fault handling and the residual
                    // sum happen inside the helper.
                    float yf = finishRecurrentOutput (path, c, path.norm * path.output (c, u, knob), xf, clampBound,
                                                      tubeSignalPresent, peak, modelFault);
                    if (withExpansion)
                        yf += e * expansionTerm (u);
                    y = yf;
                }
                // The amount fades from dry to wet: with dry 0.4, y 0.8 and a 0.25 the result is
                // 0.4 + 0.25 * 0.4 = 0.5. At 0 the dry signal passes exactly.
                xMix = static_cast<T> (static_cast<double> (dry) + static_cast<double> (a) * (y - static_cast<double> (dry)));
            }

            // An inactive stage and the models without a FIR get the same delay here, so the
            // latency stays the same whatever is selected. An active Standard stage has used this
            // delay line already; running it again would delay the sample twice.
            if (oversampled && alignDelay > 0 && (! active || m != tarvo::modelStandard))
                xMix = static_cast<T> (tarvo::plainDelayStep (stageAlignDelay[c], alignDelay, static_cast<double> (xMix)));

            ch[c][i] = xMix;
        }

        // Mirrors the encoding: samples encoded above and blocks that arrived encoded are both
        // turned back, each sample once.
        if (stereoMs && (ctx.blockEncoded || expansionOn))
            tarvo::expansion::decodeMidSide (ch[0][i], ch[1][i]);
        path.pairStepped = false;
    }

    tubeModelPeak = peak;
}

//==============================================================================
// Shelves

template <typename T>
void VantrelProcessor::preTransformerShelves (T* const* ch, const tarvo::StageBlockContext& ctx)
{
    const int n = ctx.numSamples;
    // The samples are changed in place, low shelf before high. The filters carry state, so each
    // channel's samples must go through them in order.
    if (ctx.lowShelfPre || ctx.highShelfPre)
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < ctx.numChannels; ++c)
            {
                double x = static_cast<double> (ch[c][i]);
                if (ctx.lowShelfPre)
                    x = shelfFilters[0][c].processSample (x);
                if (ctx.highShelfPre)
                    x = shelfFilters[1][c].processSample (x);
                ch[c][i] = static_cast<T> (x);
            }

    // The transformer models are limited against their own input, which the tube stage
    // and these shelves may have raised well above the render's input.
    float peak = 0.0f;
    for (int c = 0; c < ctx.numChannels; ++c)
        for (int i = 0; i < n; ++i)
            peak = juce::jmax (peak, static_cast<float> (std::abs (ch[c][i])));
    // A sum that went infinite would switch the limit off, so it counts as 0 and leaves just the
    // small constant in transClampBound.
    transInputPeak = std::isfinite (peak) ? peak : 0.0f;
}

template <typename T>
T VantrelProcessor::postTransformerShelves (T x, int c, const tarvo::StageBlockContext& ctx)
{
    // These are the same filter objects as in preTransformerShelves(). A given shelf may be placed
    // before or after the transformer in a block, but not both, or its state would advance twice
    // per sample.
    if (! ctx.lowShelfPost && ! ctx.highShelfPost)
        return x;
    double v = static_cast<double> (x);
    if (ctx.lowShelfPost)
        v = shelfFilters[0][c].processSample (v);
    if (ctx.highShelfPost)
        v = shelfFilters[1][c].processSample (v);
    return static_cast<T> (v);
}

//==============================================================================
// Transformer stage, hysteresis, clipper

void VantrelProcessor::beginTransformerPass (tarvo::StageBlockContext& ctx)
{
    auto& path = transStagePath;
    if (ctx.transActive)
    {
        chooseStagePath (path, false, ctx);
        const auto& set = ctx.patternB ? transBCurveSet : transACurveSet;
        // The curve is blended at most once per block, when there is none yet or when the knob or
        // the pattern differs from what the table was made for. A change takes effect at the block
        // boundary.
        if (path.kind == ModelStagePath::standard && set.valid
            && (! transBlendedCurve.valid || ctx.kx != transBlendedGain || ctx.patternB != transBlendedPattern))
        {
            blendCurveSet (set, ctx.kx, transBlendedCurve);
            transBlendedGain = ctx.kx;
            transBlendedPattern = ctx.patternB;
        }
    }
    path.peak = 0.0f;
    path.pairStepped = false;
    // Needs the peak measured by preTransformerShelves() in the same block. An input peak of 0.5
    // gives 0.9 * 0.5 + 0.003 = 0.453, much tighter than the tube stage's limit.
    transClampBound = 0.9f * transInputPeak + 0.003f;

    HysteresisProcessor::BlockSettings hs;
    hs.enabled = ctx.hysteresisEnabled;
    hs.amountTarget = ctx.hysteresisAmount;
    // The bloom needs all of these conditions at once. When one fails, an amount of 0 is handed
    // on, while the hysteresis itself still follows its own enable flag.
    const bool bloomAllowed = ! ctx.delta && ! ctx.partialMix && ! muteBloom.load()
                              && param (CachedParam::transBypass) <= 0.5f
                              && param (CachedParam::hysteresisBypass) <= 0.5f;
    hs.bloomAmount = bloomAllowed ? param (CachedParam::hysteresisBloom) * 0.1f : 0.0f;
    hs.subMode = static_cast<int> (param (CachedParam::hystSubLPF));
    hs.signalPresent = hystSignalPresent;
    hysteresis.beginBlock (hs);
}

template <typename T>
T VantrelProcessor::transformerStage (T x, int c, int i, float a, tarvo::StageBlockContext& ctx)
{
    const bool oversampled = osOrder >= 1;
    const int alignDelay = oversampled ? activeFir.modelFirDelay : 0;
    auto& path = transStagePath;
    T xMix = x;

    if (ctx.transActive)
    {
        const float xf = static_cast<float> (x);
        T dry = x;
        double y = 0.0;
        // The tube stage uses slots 0 and 1 of the shared histories and delay lines, so the
        // transformer takes 2 and 3. Sharing a slot would mix the memories of the two stages.
        const int slot = 2 + c;

        if (path.kind == ModelStagePath::standard)
        {
            const float u = xf * (1.0f / ctx.gRef);
            float v = u;
            if (oversampled)
            {
                v = blendedADAA (transBlendedCurve, u, adaaPrevInput[slot]);
                adaaPrevInput[slot] = u;
            }
            else if (transBlendedCurve.valid && transBlendedCurve.size >= 2)
            {
                v = blendedLookup (transBlendedCurve, u);
            }
            // The curve's output is brought back to signal level before filtering. A length of 0
            // without oversampling makes the FIR a plain pass-through.
            y = stageFir (static_cast<double> (v * ctx.gRef), stageFirHistory[slot], activeFir.modelFirCoeffs,
                          oversampled ? activeFir.modelFirLength : 0);
            y *= static_cast<double> (path.makeUp);
            if (oversampled && alignDelay > 0)
                dry = static_cast<T> (tarvo::plainDelayStep (stageAlignDelay[slot], alignDelay, static_cast<double> (x)));
        }
        else if (path.kind == ModelStagePath::film)
        {
            // The index i is the sample's place in the block and must match the prepass, which
            // filled this buffer from the same input.
            float r = path.filmOut != nullptr ? path.filmOut[c][(size_t) i] * path.norm : 0.0f;
            path.peak = juce::jmax (path.peak, std::abs (r));
            if (! transSignalPresent)
                r = 0.0f;
            y = static_cast<double> (saneModelOutput (r + xf) * path.makeUp);
        }
        else
        {
            const float yf = finishRecurrentOutput (path, c, path.norm * path.output (c, xf * path.invNorm, ctx.kx), xf,
                                                    transClampBound, transSignalPresent, path.peak, modelFault);
            // Unlike in the tube stage, the make-up gain also applies to the network models here,
            // to the full output including the input that was added back.
            y = static_cast<double> (yf * path.makeUp);
        }
        xMix = static_cast<T> (static_cast<double> (dry) + static_cast<double> (a) * (y - static_cast<double> (dry)));
    }

    // Keeps the latency equal for every model and for a stage that is off. This function must
    // therefore be called for each sample even when the transformer is inactive, or the delay line
    // would stop.
    if (oversampled && alignDelay > 0 && (! ctx.transActive || ctx.model != tarvo::modelStandard))
        xMix = static_cast<T> (tarvo::plainDelayStep (stageAlignDelay[2 + c], alignDelay, static_cast<double> (xMix)));
    return xMix;
}

template <typename T>
T VantrelProcessor::hysteresisStage (T x, int c, float amount, tarvo::StageBlockContext&)
{
    // The gate value is held per channel in the processor and carries over from sample to sample
    // and block to block.
    return hysteresis.processSample<T> (c, x, amount, hysteresisGate[c]);
}

template <typename T>
T VantrelProcessor::clipperSlot (T x, int c, bool outputSlot, const double* args, tarvo::StageBlockContext&)
{
    // The clipper can sit in two places, and each has its own previous input and FIR history per
    // channel. With shared memory, one position would continue from the other's signal.
    double& prevX = outputSlot ? clipOutPrevX[c] : clipPrevX[c];
    double* history = outputSlot ? clipOutFirHistory[c] : clipFirHistory[c];
    // The helper takes its arguments in a different order from the target array, so the indices
    // look shuffled on purpose: drive, both knees, the negative ceiling, then the two gains.
    return tarvo::clipper::processClipperADAA<T> (x, args[0], args[4], args[5], args[3], args[1], args[2], prevX, history,
                                                  activeFir.clipFirCoeffs, activeFir.clipFirLength, osOrder,
                                                  clipReductionBlock[0], clipReductionBlock[1], c);
}

void VantrelProcessor::endTransformerPass (tarvo::StageBlockContext& ctx)
{
    // Call this after the block's last sample, when the peak and the clip reduction are complete.
    // The next beginStageBlock() clears the originals.
    transModelPeak = transStagePath.peak;
    ctx.clipReduction[0] = clipReductionBlock[0];
    ctx.clipReduction[1] = clipReductionBlock[1];
}

// The templates are defined in this source file, so other files can link to them only through
// these explicit instantiations. A new stage template needs a line here, with the exact signature
// of its definition.
#define TARVO_STAGE_INSTANTIATE(T)                                                                            \
    template void VantrelProcessor::tubePrepass<T> (T* const*, tarvo::StageBlockContext&);                    \
    template void VantrelProcessor::tubePass<T> (T* const*, tarvo::StageBlockContext&);                       \
    template void VantrelProcessor::preTransformerShelves<T> (T* const*, const tarvo::StageBlockContext&);    \
    template void VantrelProcessor::transformerPrepass<T> (T* const*, tarvo::StageBlockContext&);             \
    template T VantrelProcessor::transformerStage<T> (T, int, int, float, tarvo::StageBlockContext&);        \
    template T VantrelProcessor::hysteresisStage<T> (T, int, float, tarvo::StageBlockContext&);              \
    template T VantrelProcessor::postTransformerShelves<T> (T, int, const tarvo::StageBlockContext&);        \
    template T VantrelProcessor::clipperSlot<T> (T, int, bool, const double*, tarvo::StageBlockContext&);

// The render is built for both sample formats, so each template is instantiated for float and
// double.
TARVO_STAGE_INSTANTIATE (float)
TARVO_STAGE_INSTANTIATE (double)
#undef TARVO_STAGE_INSTANTIATE
