#pragma once

#include <sstream>
#include <string>

namespace tarvo::lv2fix
{
/** JUCE 7.0.5's LV2 wrapper publishes a choice parameter's range in plain units (0 .. N-1)
    but the values of its scale points in normalised units (0 .. 1). A host showing the
    labels would then send the wrong choice. This renumbers the scale points of every
    parameter whose maximum is above 1 to 0, 1, 2 ...; toggles (maximum 1) are already
    right and stay untouched. Returns the corrected text; a corrected text is a fixed point. */
inline std::string fixChoiceScalePoints (const std::string& ttl)
{
    std::istringstream in (ttl);
    std::string out, line;
    out.reserve (ttl.size());

    double maximum = 0.0;
    int nextValue = 0;

    auto trimmedStartsWith = [] (const std::string& s, const char* prefix) {
        const auto first = s.find_first_not_of (" \t");
        return first != std::string::npos && s.compare (first, std::char_traits<char>::length (prefix), prefix) == 0;
    };

    bool first = true;
    while (std::getline (in, line))
    {
        if (! first)
            out += '\n';
        first = false;

        if (! line.empty() && line[0] != ' ' && line[0] != '\t')
        {
            // A new subject starts: forget the previous parameter.
            maximum = 0.0;
            nextValue = 0;
        }
        else if (trimmedStartsWith (line, "lv2:maximum "))
        {
            maximum = std::stod (line.substr (line.find ("lv2:maximum ") + 12));
        }
        else if (maximum > 1.0 && trimmedStartsWith (line, "rdf:value "))
        {
            const auto indent = line.substr (0, line.find ("rdf:value "));
            line = indent + "rdf:value " + std::to_string (nextValue++) + " ;";
        }
        out += line;
    }
    if (! ttl.empty() && ttl.back() == '\n')
        out += '\n';
    return out;
}
} // namespace tarvo::lv2fix
