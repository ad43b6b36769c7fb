/*
 * Turns doubles and timestamps into text for the diagnostic log without consulting the numeric
 * locale, using std::to_chars for fractions and integer fields for dates.
 */
#include "diagnostics/DiagFormat.h"

#include <charconv>
#include <cstdio>

namespace tarvo::diagformat
{

std::string fixed (double value, int decimals)
{
    // The largest double has 309 integer digits, so sign, point and about 89 decimals still fit;
    // beyond that the conversion reports an error and "0" is returned.
    char buffer[400];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);

    if (result.ec != std::errc())
        return "0";

    std::string text (buffer, result.ptr);

    // "-0.000" carries no information and trips naive parsers.
    if (! text.empty() && text.front() == '-' && text.find_first_not_of ("-0.") == std::string::npos)
        text.erase (0, 1);

    return text;
}

std::string isoTime (juce::int64 millisSinceEpoch)
{
    const juce::Time time (millisSinceEpoch);

    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%04d-%02d-%02dT%02d:%02d:%02d.%03d",
                   time.getYear(), time.getMonth() + 1, time.getDayOfMonth(),
                   time.getHours(), time.getMinutes(), time.getSeconds(), time.getMilliseconds());

    return std::string (buffer) + time.getUTCOffsetString (true).toStdString();
}

} // namespace tarvo::diagformat
