#pragma once

// The model kernels as the models call them: plain structures and function pointers, one
// table per instruction-set level.
//
// Each level's kernels live in their own unit, compiled with that level's flags
// (KernelsSse2.cpp, KernelsAvx2.cpp, KernelsAvx512.cpp). Everything such a unit defines is
// in an anonymous namespace, and it includes nothing but the intrinsics headers and this
// file, which holds no function bodies: no inline function or template compiled with
// AVX flags can be merged by the linker with a baseline copy and then run on a CPU
// without AVX. The tables are constant-initialised, so no code of those units runs
// before the dispatch chose them.

#include "models/CpuLevel.h"

namespace tarvo::kernels
{
//==============================================================================
// FiLM blocks

/** A layer's input: inChannels rows of `stride` floats (channel-major). Each row holds the
    layer's last 2 * dilation input frames, then the current frames, then slack for the
    kernels' whole register tiles. */
struct FilmLayer
{
    const float* weights = nullptr;  // (3 * inChannels) rows x channels, row-major; row block 0
                                     // meets frame t, block 1 frame t - d, block 2 frame t - 2d
    const float* bias = nullptr;     // channels
    const float* gamma = nullptr;    // channels
    const float* beta = nullptr;     // channels
    float* buffer = nullptr;         // inChannels x stride
    int stride = 0;
    int dilation = 1;
};

/** One run of up to chunk-capacity frames through every layer. */
struct FilmRun
{
    const FilmLayer* layers = nullptr;  // layer 0 has 2 input channels, the others `channels`
    int numLayers = 0;
    const float* resWeight = nullptr;   // 2 x channels: row 0 the sample, row 1 the conditioning
    const float* resBias = nullptr;     // channels
    float* skip = nullptr;              // channels rows of skipStride floats (scratch)
    int skipStride = 0;
    const float* frames = nullptr;      // n frames of (sample, conditioning)
    float* blockOut = nullptr;          // n x channels, row-major; nullptr: not written
    const float* denseW = nullptr;      // channels; nullptr: no dense head
    float denseB = 0.0f;
    float* headOut = nullptr;           // n floats of dense-head output
    int n = 0;
};

/** Runs `run.n` frames (at most the buffers' capacity) and then moves each layer's last
    2 * dilation input frames to the front of its rows for the next run. */
using FilmRunFn = void (*) (const FilmRun& run) noexcept;

/** Frames of slack every layer row and the skip rows need after the chunk: the widest
    register tile of any level. */
constexpr int filmRowSlack = 64;

//==============================================================================
// Recurrent models

/** Weights of one LSTM layer with its dense head, packed for the kernels: blocks of 8 units,
    each block (H + 3) columns of 32 floats (gates i, f, g, o, 8 units each). Column 0 is the
    bias, columns 1 and 2 the weights of the two inputs, column 3 + j the recurrent weights
    of unit j's previous output. Rows of the three sigmoid gates are stored halved:
    sigmoid(v) = 0.5 * tanh(v / 2) + 0.5. */
struct LstmParams
{
    const float* panels = nullptr;
    const float* denseW = nullptr;  // H, padded with zeros to a multiple of 8
    float denseB = 0.0f;
};

constexpr int lstmBlockUnits = 8;
constexpr int lstmColumnFloats = 4 * lstmBlockUnits;

constexpr int lstmPaddedUnits (int hidden) noexcept
{
    return (hidden + lstmBlockUnits - 1) / lstmBlockUnits * lstmBlockUnits;
}

constexpr int lstmPanelFloats (int hidden) noexcept
{
    return lstmPaddedUnits (hidden) / lstmBlockUnits * (hidden + 3) * lstmColumnFloats;
}

/** One step of one or two channels that share the weights: in holds (sample, knob) per
    channel, h and c point at each channel's hidden and cell state (padded length), y
    receives each channel's output. */
using LstmStepFn = void (*) (const LstmParams& params, const float* in, float* const* h, float* const* c,
                             float* y) noexcept;

//==============================================================================

struct KernelTable
{
    CpuLevel level = CpuLevel::sse2;
    FilmRunFn film8 = nullptr, film16 = nullptr, film24 = nullptr;
    // [0]: one channel, [1]: two channels through one pass over the weights
    LstmStepFn lstm32[2] {}, lstm64[2] {}, lstm96[2] {};
};

/** Each unit's table; nullptr when the unit was built without its instruction set. */
const KernelTable* sse2Table() noexcept;
const KernelTable* avx2Table() noexcept;
const KernelTable* avx512Table() noexcept;

/** The table of a level this machine runs, or nullptr when it cannot run it. */
const KernelTable* tableFor (CpuLevel level) noexcept;

/** The table of activeCpuLevel(). */
const KernelTable& activeTable() noexcept;
} // namespace tarvo::kernels
