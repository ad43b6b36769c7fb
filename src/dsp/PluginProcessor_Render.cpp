/*
 * Renders one oversampled block in place through the tube stage, shelves, transformer, hysteresis,
 * clipper, high-pass and output gain. Parameters are first gathered into a context that the stage
 * methods share, then the model is chosen and any change of model is covered by a mute or a
 * transition. The tube work runs over the whole block, while everything from the transformer on
 * runs sample by sample. Smoothers, filters, delay lines and signal flags carry over between
 * blocks, so blocks must arrive in order.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

using tarvo::CachedParam;

namespace
{
// Selects the models whose loaded flags are looked up below; for the others this render leaves
// filmTube and filmTrans as they were.
bool isFilmModel (int m) noexcept
{
    return m == tarvo::modelHybrid || m == tarvo::modelHybridPlus || m == tarvo::modelHybridMinus;
}
} // namespace

// The gain and the two amounts are targets for smoothers, not values applied at once. An empty
// block is accepted: it skips the sample work but still updates the flags and peaks.
template <typename T>
void VantrelProcessor::renderOversampledBlock (juce::dsp::AudioBlock<T>& block, T outputGain, T tubeAmount, T transAmount)
{
    // The render keeps the block processing's flush-to-zero: filter and model tails that
    // decay into the denormal range after loud material would otherwise cost many times
    // the normal work per sample during long silences.
    if (renderObserver)
        renderObserver();

    tarvo::StageBlockContext ctx;
    const int n = static_cast<int> (block.getNumSamples());
    // At most two channels are rendered; further channels in the block stay untouched.
    const int c = juce::jmin (static_cast<int> (block.getNumChannels()), processChannels, 2);
    ctx.numSamples = n;
    ctx.numChannels = c;
    ctx.osOrder = osOrder;
    ctx.offline = isNonRealtime();

    T* ch[2] { c > 0 ? block.getChannelPointer (0) : nullptr, c > 1 ? block.getChannelPointer (1) : nullptr };

    // Frame: controls of this block.
    ctx.partialMix = param (CachedParam::dryWet) < 99.5f && ! muteDryWet.load();
    ctx.delta = param (CachedParam::deltaMonitor) > 0.5f;
    ctx.patternB = param (CachedParam::transPattern) > 0.5f;
    ctx.expansionAmount = (muteExpansion.load() || getTotalNumInputChannels() == 1) ? 0.0f
                                                                                     : param (CachedParam::analogExpansion) * 0.01f;
    ctx.gRef = effectiveRefLevel() == 1 ? 1.2589254f : 1.0f;
    // A stage stays active while its smoother is still above the threshold, even if the new amount
    // is zero, so turning it down fades out instead of cutting off.
    ctx.tubeActive = static_cast<float> (tubeAmount) > 0.001f || stageSmoothers.tubeAmountSmoother.getCurrentValue() > 0.001f;
    ctx.transActive = static_cast<float> (transAmount) > 0.001f || stageSmoothers.transAmountSmoother.getCurrentValue() > 0.001f;
    ctx.kt = param (CachedParam::tubeDrive) * 0.01f;
    ctx.kx = param (CachedParam::transTolerance) * 0.01f;
    // Delta and partial mix force the amount to zero but leave hysteresisEnabled alone, so the
    // smoother can still glide down through the stage.
    ctx.hysteresisAmount = (ctx.delta || ctx.partialMix || muteHyst.load()) ? 0.0f : param (CachedParam::hysteresis) * 0.1f;
    ctx.hysteresisEnabled = param (CachedParam::hysteresisBypass) <= 0.5f && ctx.transActive;

    const bool lowShelfOn = param (CachedParam::lowShelfBypass) <= 0.5f;
    const bool highShelfOn = param (CachedParam::highShelfBypass) <= 0.5f;
    const bool lowPre = param (CachedParam::lowShelfPreTrans) > 0.5f;
    const bool highPre = param (CachedParam::highShelfPreTrans) > 0.5f;
    // Each shelf that is on lands on exactly one side of the transformer; a bypassed shelf clears
    // both of its flags.
    ctx.lowShelfPre = lowShelfOn && lowPre;
    ctx.highShelfPre = highShelfOn && highPre;
    ctx.lowShelfPost = lowShelfOn && ! lowPre;
    ctx.highShelfPost = highShelfOn && ! highPre;
    ctx.clipOn = param (CachedParam::clipBypass) <= 0.5f;
    ctx.clipAfterHpf = param (CachedParam::clipperPos) > 0.5f;
    ctx.clipAfterOutput = param (CachedParam::clipPostOutput) > 0.5f;
    ctx.hpfOn = param (CachedParam::hpfBypass) < 0.5f;

    beginStageBlock (ctx);
    double clipTargets[6] { 1.0, 1.0, 1.0, 1.0, 0.501, 0.501 };
    clipperTargets (ctx, clipTargets);

    // Targets are set before any stage runs. The loop below advances the transformer, hysteresis,
    // gain and clip smoothers once per sample, shared by both channels.
    stageSmoothers.tubeAmountSmoother.setTargetValue (static_cast<float> (tubeAmount));
    stageSmoothers.transAmountSmoother.setTargetValue (static_cast<float> (transAmount));
    stageSmoothers.expansionSmoother.setTargetValue (ctx.expansionAmount);
    stageSmoothers.hysteresisSmoother.setTargetValue (ctx.hysteresisAmount);
    stageSmoothers.outputGainSmoother.setTargetValue (static_cast<float> (outputGain));
    for (size_t k = 0; k < clipSmoothers.size(); ++k)
        clipSmoothers[k].setTargetValue (clipTargets[k]);

    ctx.msFlag = param (CachedParam::analogExpansionMS) > 0.5f && getTotalNumInputChannels() > 1;

    // Processing model, with the offline choice while the host bounces.
    int m = juce::jlimit (0, tarvo::modelCount - 1, static_cast<int> (param (CachedParam::modelMode) + 0.5f));
    // A bounce choice takes effect only if its tube model is loaded; otherwise the model selected
    // for live use stays.
    if (ctx.offline)
    {
        switch (effectiveBounceModel())
        {
            case 1: if (filmTubeLoaded) m = tarvo::modelHybrid; break;
            case 2: if (filmPlusTubeLoaded) m = tarvo::modelHybridPlus; break;
            case 3: if (tubeLstm32Loaded) m = tarvo::modelProfessional; break;
            case 4: if (tubeLstm64Loaded) m = tarvo::modelProfessionalPlus; break;
            case 5: if (tubeLstm96Loaded) m = tarvo::modelExtreme; break;
            case 6: if (filmMinusTubeLoaded) m = tarvo::modelHybridMinus; break;
            default: break;
        }
    }
    ctx.model = m;

    // Live and offline rendering remember their models separately, so each compares against the
    // model it last ran itself.
    const int slot = ctx.offline ? 1 : 0;
    if (m != effectiveModel[slot])
    {
        warmUpModelsFor (m, ctx.kt, ctx.kx, ctx.offline);
        // These memories hold samples produced under the former model; left in place, they would
        // mix into the first output of the new one.
        std::fill (std::begin (clipPrevX), std::end (clipPrevX), 0.0);
        std::fill (std::begin (clipOutPrevX), std::end (clipOutPrevX), 0.0);
        for (auto& row : stageAlignDelay)
            std::fill (std::begin (row), std::end (row), 0.0);
        std::fill (std::begin (adaaPrevInput), std::end (adaaPrevInput), 0.0f);

        const int previous = effectiveModel[slot];
        effectiveModel[slot] = m;
        // With -1 there is no earlier model to move away from, so the output is muted behind the
        // dry signal. A change between two known models uses a transition instead.
        if (previous == -1)
        {
            // The models fill their history while the latency-aligned dry signal plays; after
            // a transport jump the FiLM stacks need their whole receptive field.
            int count = 2;
            if (resetRequest)
            {
                // Played from elsewhere: nothing of what played before may shape this.
                resetStageHistory();
                // At least 1, so the divisions cannot divide by zero. With blocks of 512, 2046
                // samples give 2558 / 512 = 4, plus one, so 5 blocks; 4092 samples give 9.
                const int b = juce::jmax (1, maxBlockSize);
                if (m == tarvo::modelHybrid || m == tarvo::modelHybridMinus)
                    count = (2046 + b) / b + 1;
                else if (m == tarvo::modelHybridPlus)
                    count = (4092 + b) / b + 1;
                resetRequest = false;
            }
            // Taking the maximum means a longer mute already under way is never shortened.
            muteBlocksRemaining = juce::jmax (count, muteBlocksRemaining, 2);
            dryDuringMute = true;
        }
        else
        {
            startTransition (transitionSettleSamples (true));
        }
    }

    if (isFilmModel (m))
    {
        const bool tubeLoaded = m == tarvo::modelHybrid ? filmTubeLoaded : (m == tarvo::modelHybridPlus ? filmPlusTubeLoaded : filmMinusTubeLoaded);
        const bool transLoaded = m == tarvo::modelHybrid ? filmTransLoaded : (m == tarvo::modelHybridPlus ? filmPlusTransLoaded : filmMinusTransLoaded);
        // A film stage needs both a loaded model and an audible amount, judged separately for tube
        // and transformer.
        ctx.filmTube = tubeLoaded && ctx.tubeActive;
        ctx.filmTrans = transLoaded && ctx.transActive;
    }

    // Mid/side coding only while the expansion is up; the block signature turns a crossing of
    // the threshold into a transition, which hides the change of coding (the models' history
    // and the stage's delay line still hold the other one).
    if (ctx.msFlag && ctx.tubeActive && c >= 2 && stageSmoothers.expansionSmoother.getCurrentValue() > 0.001f
        && ctx.filmTube && n > 0)
    {
        // Left 0.8 and right 0.2 become mid 0.5 and side 0.3; their sum and difference restore the
        // originals. The flag travels in the context because later stages receive the same channel
        // pointers.
        for (int i = 0; i < n; ++i)
        {
            const T l = ch[0][i], r = ch[1][i];
            ch[0][i] = (l + r) * T (0.5);
            ch[1][i] = (l - r) * T (0.5);
        }
        ctx.blockEncoded = true;
    }

    // Measured after the coding above, so on an encoded block this is the peak of mid and side.
    float peak = 0.0f;
    if ((ctx.tubeActive || ctx.transActive) && n >= 1)
        for (int k = 0; k < c; ++k)
            for (int i = 0; i < n; ++i)
                peak = juce::jmax (peak, static_cast<float> (std::abs (ch[k][i])));
    ctx.inputPeak = peak;
    // The flag drops only when the input is quiet and the model's own peak has also died away,
    // which lets a decaying tail finish.
    if (peak > 1.0e-4f)
        tubeSignalPresent = true;
    else if (tubeModelPeak < 1.0e-5f)
        tubeSignalPresent = false;
    // Between the two thresholds the earlier state holds: a peak of 0.0005 neither sets nor clears
    // the flag, so it does not flicker.
    if (peak > 0.001f)
        hystSignalPresent = true;
    else if (peak < 1.0e-4f)
        hystSignalPresent = false;

    // The FiLM stage on the GPU or the CPU; while a GPU latency is reported the stage input
    // is delayed here too (src/models/PluginProcessor_GpuBridge.cpp).
    runFilmStage<T> (true, ch, ctx);

    // The flag is cleared as it is handled, so one fault causes one reset of the recurrent states
    // and one transition.
    if (modelFault)
    {
        modelFault = false;
        resetLstmStates();
        startTransition (transitionSettleSamples (true));
    }

    if (n >= 1)
    {
        tubePass<T> (ch, ctx);
        preTransformerShelves<T> (ch, ctx);

        // The transformer's input level is taken after the tube pass and the shelves before it,
        // since both change what it receives.
        float q = 0.0f;
        if (ctx.transActive)
            for (int k = 0; k < c; ++k)
                for (int i = 0; i < n; ++i)
                    q = juce::jmax (q, static_cast<float> (std::abs (ch[k][i])));
        if (ctx.transActive && c >= 1 && q > 1.0e-4f)
            transSignalPresent = true;
        else if (transModelPeak < 1.0e-5f)
            transSignalPresent = false;

        runFilmStage<T> (false, ch, ctx);
    }
    else
    {
        // With no samples the transformer flag is judged by the previous block's peak, which is
        // zeroed only after the pass has ended.
        tubeModelPeak = 0.0f;
        if (transModelPeak < 1.0e-5f)
            transSignalPresent = false;
    }
    beginTransformerPass (ctx);

    const int clipDelay = activeFir.clipBypassDelay;
    const int pad = activeFir.osPadSamples;
    for (int i = 0; i < n; ++i)
    {
        const float a = stageSmoothers.transAmountSmoother.getNextValue();
        const float h = stageSmoothers.hysteresisSmoother.getNextValue();
        const auto og = static_cast<T> (stageSmoothers.outputGainSmoother.getNextValue());
        double args[6];
        for (size_t k = 0; k < 6; ++k)
            args[k] = clipSmoothers[k].getNextValue();
        // The stage keeps running at zero amount while its bloom is still sounding, so the
        // remainder is not cut off.
        const bool hystRuns = ctx.hysteresisEnabled && (h > 0.0f || hysteresis.bloomSounding());

        // A recurrent transformer model steps both channels at once: each channel's
        // stage input is its own sample here, untouched by the other channel's work.
        auto& tp = transStagePath;
        if (ctx.transActive && c == 2 && tp.kind == ModelStagePath::lstm)
            tp.stepBoth (static_cast<float> (ch[0][i]) * tp.invNorm, static_cast<float> (ch[1][i]) * tp.invNorm, ctx.kx);

        for (int k = 0; k < c; ++k)
        {
            T x = transformerStage<T> (ch[k][i], k, i, a, ctx);
            if (hystRuns)
                x = hysteresisStage<T> (x, k, h, ctx);
            x = postTransformerShelves<T> (x, k, ctx);

            // Without the clipper, a plain delay of clipDelay samples takes its place. With it,
            // the conditions here and below pick exactly one position: before the high-pass, after
            // it, or after the output gain.
            if (! ctx.clipOn)
                x = static_cast<T> (tarvo::plainDelayStep (clipBypassLine[k], clipDelay, static_cast<double> (x)));
            else if (! ctx.clipAfterOutput && ! ctx.clipAfterHpf)
                x = clipperSlot<T> (x, k, false, args, ctx);

            if (ctx.hpfOn)
                x = static_cast<T> (renderHpf[k].processSample (static_cast<double> (x)));

            if (ctx.clipOn && ! ctx.clipAfterOutput && ctx.clipAfterHpf)
                x = clipperSlot<T> (x, k, false, args, ctx);

            // The boolean passed to the clipper slot tells it which side of this gain it is on:
            // false before, true after.
            x *= og;

            if (ctx.clipOn && ctx.clipAfterOutput)
                x = clipperSlot<T> (x, k, true, args, ctx);

            if (pad > 0)
                x = static_cast<T> (tarvo::plainDelayStep (padDelayLine[k], pad, static_cast<double> (x)));
            ch[k][i] = x;
        }
        // Stepping both channels together covers one sample only, so the mark is cleared before
        // the next sample.
        tp.pairStepped = false;
    }

    endTransformerPass (ctx);
    if (n < 1)
        transModelPeak = 0.0f;
    // Both meter entries are visited even for mono, and each keeps the largest reduction seen
    // until it is lowered elsewhere.
    for (int k = 0; k < 2; ++k)
    {
        const auto reduction = static_cast<float> (ctx.clipReduction[k]);
        if (reduction > clipMeter[k].load (std::memory_order_relaxed))
            clipMeter[k].store (reduction, std::memory_order_relaxed);
    }
}

// Both sample types are instantiated here because the template body is not in a header.
template void VantrelProcessor::renderOversampledBlock<float> (juce::dsp::AudioBlock<float>&, float, float, float);
template void VantrelProcessor::renderOversampledBlock<double> (juce::dsp::AudioBlock<double>&, double, double, double);
