#pragma once

namespace tarvo
{
// OpenCL C 1.2 source of the three kernels "csInput", "csLayer" and "csHead".
// Arguments of every kernel, in order: 0 gW, 1 gIn, 2 gCond, 3 gHOut, 4 gHead,
// 5 gSkip, 6 gOut, 7 gHIn, 8 gHist (global buffers), 9 P (TarvoWnParams by
// value). Work-item ids: csInput and csHead (frame, audio channel);
// csLayer (layer channel, frame or ring slot, audio channel). Launch with the
// exact global size; threads outside the work return at once.
//
// The history head moves on in csHead, at the end of a run, by that run's own
// frame count; a priming run sets it to 0. So runs of any lengths continue one
// another's histories, as long as every ring has at least
// maxFrames + 2 * dilation slots.
extern const char* const tarvoKernelSource;
} // namespace tarvo
