#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tarvo
{
// Parameter block of one kernel dispatch, passed by value as kernel argument 9.
// Its layout must match the struct of the same name in the kernel source:
// 24 packed 4-byte fields, weight offsets counted in floats.
struct TarvoWnParams
{
    uint32_t gC = 0;           // channels of the layers
    uint32_t gN = 0;           // frames of the run
    uint32_t gNCh = 0;         // audio channels of the run (1 or 2)
    uint32_t gInCh = 0;        // input channels of the layer
    uint32_t gDil = 0;         // dilation
    uint32_t gHl = 0;          // history frames: 2 * dilation
    uint32_t gDwOff = 0;       // convolution weights
    uint32_t gDbOff = 0;       // convolution bias
    uint32_t gFilmWg = 0;      // FiLM generator weights of the scales
    uint32_t gFilmBg = 0;      // ... and their bias
    uint32_t gFilmWb = 0;      // FiLM generator weights of the shifts
    uint32_t gFilmBb = 0;      // ... and their bias
    uint32_t gResWOff = 0;     // residual projection weights
    uint32_t gResBOff = 0;     // residual projection bias
    uint32_t gOutWOff = 0;     // dense head weights
    uint32_t gOutBOff = 0;     // dense head bias
    uint32_t gHistStride = 0;  // ring floats per audio channel
    uint32_t gHistRing = 0;    // ring slots of the layer (power of two)
    uint32_t gIsLayer0 = 0;
    uint32_t gPriming = 0;
    float gNormFactor = 1.0f;
    float gNormFactorInv = 1.0f;
    float gOutputGain = 1.0f;
    uint32_t gHistOff = 0;     // the layer's ring inside a channel's ring area
};

static_assert (sizeof (TarvoWnParams) == 96, "the kernels expect a 96-byte parameter block");
static_assert (std::is_standard_layout<TarvoWnParams>::value, "passed to the device as raw bytes");
static_assert (offsetof (TarvoWnParams, gHistStride) == 64, "layout shared with the kernel source");
static_assert (offsetof (TarvoWnParams, gNormFactor) == 80, "layout shared with the kernel source");
static_assert (offsetof (TarvoWnParams, gHistOff) == 92, "layout shared with the kernel source");
} // namespace tarvo
