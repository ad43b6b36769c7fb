#include "ui/RmsMeter.h"

#include <cmath>

juce::Colour RmsMeter::getColourForDB (float dB)
{
    static const juce::Colour colorSafe { 0xff4fc3f7 };
    static const juce::Colour colorWarm { 0xfffdd835 };
    static const juce::Colour colorClip { 0xffe53935 };
    static const juce::Colour colorOver { 0xffff4444 };

    // NaN compares false with everything and would pass a clamp untouched.
    const float d = std::isnan (dB) ? -36.0f : juce::jlimit (-36.0f, 3.0f, dB);

    juce::Colour from = colorClip, to = colorOver;
    float t = d / 6.0f + 1.0f;
    if (d < -12.0f)
    {
        from = colorSafe;
        to = colorWarm;
        t = d / 24.0f + 1.5f;
    }
    else if (d < -6.0f)
    {
        from = colorWarm;
        to = colorClip;
        t = d / 6.0f + 2.0f;
    }

    // t^2.5 keeps each span near its lower colour for most of its width.
    const float p = t * t * std::sqrt (juce::jmax (0.0f, t));
    return from.interpolatedWith (to, p);
}
