#include "FiLMWaveNetMetal.h"

#include <climits>
#include <cmath>

namespace tarvo
{
// Interface only so far: every operation declines.
FiLMWaveNetMetal::FiLMWaveNetMetal() : shared (new Shared()) {}
FiLMWaveNetMetal::~FiLMWaveNetMetal() { releaseShared (shared); }
bool FiLMWaveNetMetal::load (const TarvoWnGeom&, const std::vector<float>&) { ready = false; return false; }
bool FiLMWaveNetMetal::prepare (int, int) { ready = false; return false; }
void FiLMWaveNetMetal::setAsyncFrames (int) {}
bool FiLMWaveNetMetal::process (const float* const*, float* const*, const float* const*, int, int) noexcept { return false; }
void FiLMWaveNetMetal::warmUpGpu (const std::atomic<bool>&, double) {}
void FiLMWaveNetMetal::releaseBuffers() {}
int FiLMWaveNetMetal::encodeRatioMicros (double encodeSeconds, double blockSeconds) noexcept
{
    if (! (blockSeconds > 0.0) || ! (encodeSeconds > 0.0))
        return 0;
    const double r = encodeSeconds / blockSeconds * 1.0e6;
    return r >= (double) INT_MAX ? INT_MAX : (int) r;
}
void FiLMWaveNetMetal::releaseShared (Shared* s) noexcept
{
    if (s != nullptr && s->refs.fetch_sub (1, std::memory_order_acq_rel) == 1)
        delete s;
}
} // namespace tarvo
