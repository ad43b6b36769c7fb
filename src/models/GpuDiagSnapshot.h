#pragma once

#include <atomic>

namespace tarvo
{
/** GPU statistics of one instance between two status lines. The audio thread writes them
    once per host block (gpuTick) and the render stores the engine paths; the logger's
    writer thread reads them. The interval counters and the engine paths are atomics that
    the status line exchanges with 0; the rest are plain values that may be read torn,
    which only affects the text of one line. */
struct GpuDiagSnapshot
{
    double sampleRate = 0.0;
    int blockSize = 0;
    int modelMode = -1;
    int osFactor = 1;
    int frameN = 0;          // larger batch size of the ready engines; 0 while the path is off
    int numChannels = 0;
    bool offline = false;

    std::atomic<int> blocks { 0 };
    std::atomic<int> over5Pct { 0 }, over10Pct { 0 }, over20Pct { 0 }, over30Pct { 0 };
    std::atomic<int> encMaxPpm { 0 };
    std::atomic<double> encSecondsSum { 0.0 };
    double lastGpuSeconds = 0.0; // engines' encode-time total seen by the previous block

    int underrunTotal = 0;
    int underrunsReported = 0;   // written only by the status line
    int timeoutTotal = 0;
    bool deviceLost = false;
    int fallbackHits = 0;

    int tubeInFill = 0, tubeOutFill = 0, tubeInFlight = 0, tubeOutDebt = 0;
    int tubeFenceDone = 0, tubeFenceSubmitted = 0, tubeUnderruns = 0;
    int transOutFill = 0, transInFlight = 0, transUnderruns = 0;

    // Where each FiLM stage last ran: 1 CPU, 2 GPU, 0 not since the last line.
    std::atomic<int> tubeEnginePath { 0 }, transEnginePath { 0 };
};
} // namespace tarvo
