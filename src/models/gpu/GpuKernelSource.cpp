#include "GpuKernelSource.h"

// Every multiply-add is an explicit fma() so that the arithmetic does not
// depend on the compiler's contraction choices. The tanh is the same rational
// approximation the CPU block uses (Eigen's float tanh), so both paths agree
// to float rounding.
const char* const tarvo::tarvoKernelSource = R"CLC(
typedef struct
{
    uint gC, gN, gNCh, gInCh, gDil, gHl, gDwOff, gDbOff;
    uint gFilmWg, gFilmBg, gFilmWb, gFilmBb, gResWOff, gResBOff, gOutWOff, gOutBOff;
    uint gHistStride, gHistRing, gIsLayer0, gPriming;
    float gNormFactor, gNormFactorInv, gOutputGain;
    uint gHistOff;
} TarvoWnParams;

#define TARVO_ARGS                                                            \
    __global const float* gW, __global const float* gIn,                      \
    __global const float* gCond, __global float* gHOut, __global uint* gHead, \
    __global float* gSkip, __global float* gOut, __global float* gHIn,        \
    __global float* gHist, const TarvoWnParams P

float tarvoTanh (float z)
{
    if (fabs (z) < 0.0004f)
        return z;
    const float x = fmin (fmax (z, -7.90531110763549805f), 7.90531110763549805f);
    const float s = x * x;
    float p = fma (s, -2.76076847742355e-16f, 2.00018790482477e-13f);
    p = fma (s, p, -8.60467152213735e-11f);
    p = fma (s, p, 5.12229709037114e-08f);
    p = fma (s, p, 1.48572235717979e-05f);
    p = fma (s, p, 6.37261928875436e-04f);
    p = fma (s, p, 4.89352455891786e-03f);
    p = x * p;
    float q = fma (s, 1.19825839466702e-06f, 1.18534705686654e-04f);
    q = fma (s, q, 2.26843463243900e-03f);
    q = fma (s, q, 4.89352518554385e-03f);
    return p / q;
}

// Work-item (frame, audio channel): the layer-0 input pair and cleared skip sums.
__kernel void csInput (TARVO_ARGS)
{
    const uint f = (uint) get_global_id (0);
    const uint ch = (uint) get_global_id (1);
    if (f >= P.gN || ch >= P.gNCh)
        return;

    if (f == 0 && ch == 0 && P.gPriming != 0)
        gHead[0] = 0;

    const uint idx = ch * P.gN + f;
    // A priming pass runs on silence: it leaves every history as endless silence would.
    gHIn[idx * P.gInCh] = P.gPriming != 0 ? 0.0f : gIn[idx] * P.gNormFactorInv;
    if (P.gInCh > 1)
        gHIn[idx * P.gInCh + 1] = gCond[idx];

    for (uint c = 0; c < P.gC; ++c)
        gSkip[idx * P.gC + c] = 0.0f;
}

// Work-item (layer channel c, frame or ring slot t, audio channel): one output
// value of the layer, and the layer's input frame t stored into the ring.
__kernel void csLayer (TARVO_ARGS)
{
    const uint c = (uint) get_global_id (0);
    const uint t = (uint) get_global_id (1);
    const uint ch = (uint) get_global_id (2);
    if (c >= P.gC || ch >= P.gNCh)
        return;

    const uint inCh = P.gInCh;
    const int d = (int) P.gDil;
    const uint h = P.gHl;
    const uint ringSlots = P.gHistRing;
    const uint mask = ringSlots - 1u;
    const uint head = gHead[0] & mask;
    const uint base = ch * P.gN;
    const uint hist = P.gHistStride * ch + P.gHistOff;

    if (t < P.gN)
    {
        float acc = gW[P.gDbOff + c];
        for (int k = 0; k < 3; ++k)
        {
            const int p = (int) t - k * d;
            for (uint i = 0; i < inCh; ++i)
            {
                float x;
                if (p >= 0)
                    x = gHIn[(base + (uint) p) * inCh + i];
                else if (P.gPriming != 0)
                    x = gHIn[base * inCh + i]; // silence before, as in every frame of the pass
                else
                    x = gHist[hist + ((head + (uint) ((int) h + p)) & mask) * inCh + i];
                acc = fma (x, gW[P.gDwOff + c + ((uint) k * inCh + i) * P.gC], acc);
            }
        }

        const float cnd = gCond[base + t];
        const float gamma = fma (gW[P.gFilmWg + c], cnd, gW[P.gFilmBg + c]);
        const float beta = fma (gW[P.gFilmWb + c], cnd, gW[P.gFilmBb + c]);
        const float a = tarvoTanh (fma (gamma, acc, beta));

        gSkip[(base + t) * P.gC + c] += a;

        float r;
        if (P.gIsLayer0 != 0)
        {
            r = gW[P.gResBOff + c];
            for (uint i = 0; i < inCh; ++i)
                r = fma (gHIn[(base + t) * inCh + i], gW[P.gResWOff + c + i * P.gC], r);
        }
        else
        {
            r = gHIn[(base + t) * inCh + c];
        }
        gHOut[(base + t) * P.gC + c] = a + r;
    }

    // Work-item c keeps input channels c, c + gC, ... of the ring (just c, as
    // a layer never has more inputs than channels unless gC is 1). The taps
    // above read the slots head .. head + h - 1, these writes go after them.
    for (uint i = c; i < inCh; i += P.gC)
    {
        if (P.gPriming != 0)
        {
            if (t < ringSlots)
                gHist[hist + t * inCh + i] = gHIn[base * inCh + i];
        }
        else if (t < P.gN)
        {
            gHist[hist + ((head + h + t) & mask) * inCh + i] = gHIn[(base + t) * inCh + i];
        }
    }
}

// Work-item (frame, audio channel): the dense head. Afterwards the head moves
// on by this run's frame count, so the next run, whatever its length, finds
// the last h input frames of this one at head .. head + h - 1.
__kernel void csHead (TARVO_ARGS)
{
    const uint f = (uint) get_global_id (0);
    const uint ch = (uint) get_global_id (1);
    if (f >= P.gN || ch >= P.gNCh)
        return;

    const uint idx = ch * P.gN + f;
    float acc = gW[P.gOutBOff];
    for (uint c = 0; c < P.gC; ++c)
        acc = fma (gSkip[idx * P.gC + c], gW[P.gOutWOff + c], acc);
    gOut[idx] = acc;

    if (f == 0 && ch == 0)
        gHead[0] = P.gPriming != 0 ? 0u : gHead[0] + P.gN;
}
)CLC";
