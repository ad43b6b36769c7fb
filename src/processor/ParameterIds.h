#pragma once

#include <array>

namespace tarvo
{
/** Slots of the processor's parameter pointer cache. The order is fixed: the signal chain
    reads these once per block through the cache instead of looking IDs up. */
enum class CachedParam : int
{
    inputTrim, outputTrim, invertPolarity, tubeDrive, transTolerance, analogExpansion,
    hysteresis, hysteresisBloom, dryWet, deltaMonitor, unityMode, lpfBypass, hpfBypass,
    hpfTight, clipperPos, transPattern, loudnessMatch, compensateGain, analogClipCeil,
    analogClipChar, analogClipTone, clipSymmetry, clipPostOutput, oversample, lpfScale,
    bypass, tubeBypass, transBypass, clipBypass, hysteresisBypass, lpfResonance,
    hpfResonance, amplitudeLfo, lowShelfGain, highShelfGain, lowShelfBypass,
    highShelfBypass, lowShelfPreTrans, highShelfPreTrans, analogExpansionMS, hystSubLPF,
    modelMode, gpuProcessing,
    count
};

inline constexpr std::array<const char*, static_cast<int> (CachedParam::count)> cachedParamIds {
    "inputTrim", "outputTrim", "invertPolarity", "tubeDrive", "transTolerance", "analogExpansion",
    "hysteresis", "hysteresisBloom", "dryWet", "deltaMonitor", "unityMode", "lpfBypass", "hpfBypass",
    "hpfTight", "clipperPos", "transPattern", "loudnessMatch", "compensateGain", "analogClipCeil",
    "analogClipChar", "analogClipTone", "clipSymmetry", "clipPostOutput", "oversample", "lpfScale",
    "bypass", "tubeBypass", "transBypass", "clipBypass", "hysteresisBypass", "lpfResonance",
    "hpfResonance", "amplitudeLfo", "lowShelfGain", "highShelfGain", "lowShelfBypass",
    "highShelfBypass", "lowShelfPreTrans", "highShelfPreTrans", "analogExpansionMS", "hystSubLPF",
    "modelMode", "gpuProcessing"
};

/** The 21 parameters whose changes reach the processor's listener, in registration order. */
inline constexpr std::array<const char*, 21> listenedParamIds {
    "bypassLinked", "tubeLink", "transLink", "expansionLink", "filterLink", "clipLink", "lpfLink",
    "lowShelfLink", "highShelfLink", "tubeBypass", "transBypass", "expansionBypass", "clipBypass",
    "hpfBypass", "lpfBypass", "lowShelfBypass", "highShelfBypass", "gpuProcessing", "transPattern",
    "modelMode", "oversample"
};

/** Processing model indices (the choice index of "modelMode"). */
enum ModelIndex : int
{
    modelStandard = 0,
    modelHybrid = 1,
    modelProfessional = 2,
    modelProfessionalPlus = 3,
    modelExtreme = 4,
    modelHybridPlus = 5,
    modelHybridMinus = 6,
    modelCount = 7
};
} // namespace tarvo
