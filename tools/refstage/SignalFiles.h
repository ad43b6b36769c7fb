#pragma once

// Reading and writing the renderer's signal files: WAV (PCM 16/24/32-bit or IEEE float
// 32/64-bit, any channel count, written as 32-bit float) and raw little-endian float32
// mono files (name ending in ".f32").

#include <string>
#include <vector>

namespace tarvo::refstage
{
struct Signal
{
    int channels = 1;
    double sampleRate = 0.0;         // 0: unknown (raw files)
    std::vector<std::vector<double>> data; // one vector per channel

    size_t frames() const { return data.empty() ? 0 : data.front().size(); }
};

bool isRawFloatName (const std::string& path);

// Throws std::runtime_error with a readable message on any failure.
Signal readSignal (const std::string& path);
void writeSignal (const std::string& path, const Signal& signal);
} // namespace tarvo::refstage
