#include <gtest/gtest.h>

#include "ui/RmsMeter.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Colour safe { 0xff4fc3f7 }, warm { 0xfffdd835 }, clip { 0xffe53935 }, over { 0xffff4444 };

// The colour a blend of a toward b by p must give, channel by channel, written out here
// instead of through the framework's own interpolation.
juce::uint32 blend (juce::Colour a, juce::Colour b, double p)
{
    auto mix = [p] (int x, int y) { return (juce::uint32) (x + (int) ((y - x) * p)); };
    return 0xff000000u | (mix (a.getRed(), b.getRed()) << 16) | (mix (a.getGreen(), b.getGreen()) << 8)
           | mix (a.getBlue(), b.getBlue());
}
} // namespace

TEST (LevelColour, EveryAnchorAndSpan)
{
    const float inf = std::numeric_limits<float>::infinity();
    const double quarterBlend = std::pow (0.5, 2.5); // half-way through a span
    const struct
    {
        float dB;
        juce::uint32 expected;
    } cases[] = {
        { -inf, safe.getARGB() },
        { std::numeric_limits<float>::quiet_NaN(), safe.getARGB() },
        { -40.0f, safe.getARGB() },
        { -36.0f, safe.getARGB() },
        { -24.0f, blend (safe, warm, quarterBlend) },
        { -12.0f, warm.getARGB() },
        { -6.0f, clip.getARGB() },
        { -3.0f, blend (clip, over, quarterBlend) },
        { 0.0f, over.getARGB() },
        { 1.5f, over.getARGB() },
        { 3.0f, over.getARGB() },
        { 10.0f, over.getARGB() },
        { inf, over.getARGB() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dB);
        const auto got = RmsMeter::getColourForDB (c.dB);
        EXPECT_EQ (got.getAlpha(), 0xff);
        // The framework rounds each channel its own way; one step either side is the same colour.
        EXPECT_NEAR (got.getRed(), (c.expected >> 16) & 0xff, 1);
        EXPECT_NEAR (got.getGreen(), (c.expected >> 8) & 0xff, 1);
        EXPECT_NEAR (got.getBlue(), c.expected & 0xff, 1);
    }
}

TEST (LevelColour, AnchorsAreExact)
{
    EXPECT_EQ (RmsMeter::getColourForDB (-36.0f).getARGB(), 0xff4fc3f7u);
    EXPECT_EQ (RmsMeter::getColourForDB (-12.0f).getARGB(), 0xfffdd835u);
    EXPECT_EQ (RmsMeter::getColourForDB (-6.0f).getARGB(), 0xffe53935u);
    EXPECT_EQ (RmsMeter::getColourForDB (0.0f).getARGB(), 0xffff4444u);
    EXPECT_EQ (RmsMeter::getColourForDB (std::numeric_limits<float>::quiet_NaN()).getARGB(), 0xff4fc3f7u);
}
