#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace tarvo::diagformat
{

/** Fixed-point text with exactly `decimals` digits after a "." whatever the C or C++
    locale says, rounded to nearest, no grouping, no exponent. A value that rounds to zero
    is written without a sign. */
std::string fixed (double value, int decimals);

/** Local time as YYYY-MM-DDTHH:MM:SS.mmm followed by +HH:MM, -HH:MM or Z.
    Composed from integers, so a host's numeric locale cannot change it. */
std::string isoTime (juce::int64 millisSinceEpoch);

} // namespace tarvo::diagformat
