#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace tarvo::test
{
/** Plays blocks of a stereo sine through a prepared processor and fails at the first output
    sample that is not finite. firstBlock continues the sine where an earlier call ended. */
inline void playSineExpectingFiniteOutput (juce::AudioProcessor& processor, int blocks, int blockSize, int firstBlock = 0)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = firstBlock; block < firstBlock + blocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.4f * std::sin (0.07f * (float) (block * blockSize + i)));
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << block << " sample " << i;
    }
}
} // namespace tarvo::test
