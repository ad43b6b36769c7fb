#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>

/** What the value-edit field accepts and how its text becomes a number. */
namespace valuetext
{
inline constexpr int maxFieldLength = 12;
inline constexpr const char* typableCharacters = "0123456789.-+";

/** The number a text starts with (after blanks): an optional sign, digits with at most one
    decimal point, and an exponent when digits follow its "e". Nothing when the text does not
    start with a number ("", "-", ".", "+.", "abc") or the number is not finite. */
inline std::optional<double> leadingNumber (const juce::String& text)
{
    const auto t = text.trimStart();
    int i = 0;
    const int n = t.length();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    int digits = 0;
    while (i < n && juce::CharacterFunctions::isDigit (t[i]))
        ++i, ++digits;
    if (i < n && t[i] == '.')
    {
        ++i;
        while (i < n && juce::CharacterFunctions::isDigit (t[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;

    if (i < n && (t[i] == 'e' || t[i] == 'E'))
    {
        int j = i + 1;
        if (j < n && (t[j] == '+' || t[j] == '-'))
            ++j;
        if (j < n && juce::CharacterFunctions::isDigit (t[j]))
        {
            while (j < n && juce::CharacterFunctions::isDigit (t[j]))
                ++j;
            i = j;
        }
    }

    const double value = t.substring (0, i).getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

/** A value with one decimal, never "-0.0". */
inline juce::String oneDecimal (double value)
{
    const double rounded = std::round (value * 10.0) / 10.0;
    return juce::String (rounded == 0.0 ? 0.0 : rounded, 1);
}

/** The ceiling control runs 0..100 over -24..0 dB. */
inline double ceilingDbFromPlain (double plain) { return 0.24 * plain - 24.0; }
inline double ceilingPlainFromDb (double db) { return (db + 24.0) / 0.24; }
} // namespace valuetext
