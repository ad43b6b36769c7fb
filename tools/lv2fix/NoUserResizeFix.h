#pragma once

#include <string>

namespace tarvo::lv2fix
{
/** The window sizes itself: its Window Size menu, second row and corner choose every size, and
    it tells the host each one through the UI resize feature. A host whose own frame the user may
    resize keeps the frame's largest size around a smaller window (a GTK window never shrinks to
    a smaller request), so the UI asks for a frame the user does not resize: it follows the
    window both ways. JUCE's wrapper declares this only for a window that cannot be resized at
    all, and only in ui.ttl, which lilv does not read before a host such as jalv decides.

    Adds "lv2:optionalFeature ui:noUserResize" to every UI subject (a subject line ending in
    ":UI>") of a JUCE-written manifest.ttl or ui.ttl that does not declare it yet. Returns the
    corrected text; a corrected text is a fixed point, and other texts come back unchanged. */
inline std::string declareNoUserResize (const std::string& ttl)
{
    static const std::string statement = "\tlv2:optionalFeature ui:noUserResize ;";
    std::string out;
    out.reserve (ttl.size() + 64);

    size_t lineStart = 0;
    while (lineStart < ttl.size())
    {
        auto lineEnd = ttl.find ('\n', lineStart);
        const bool hasNewline = lineEnd != std::string::npos;
        if (! hasNewline)
            lineEnd = ttl.size();
        const auto line = ttl.substr (lineStart, lineEnd - lineStart);
        out += line;
        if (hasNewline)
            out += '\n';

        const bool uiSubject = line.size() > 5 && line.front() == '<' && line.compare (line.size() - 4, 4, ":UI>") == 0;
        if (uiSubject && hasNewline)
        {
            // The subject's statements run to the next line that starts a new subject.
            auto blockEnd = lineEnd + 1;
            while (blockEnd < ttl.size() && (ttl[blockEnd] == '\t' || ttl[blockEnd] == ' ' || ttl[blockEnd] == '\n'))
            {
                const auto next = ttl.find ('\n', blockEnd);
                blockEnd = next == std::string::npos ? ttl.size() : next + 1;
            }
            const auto block = ttl.substr (lineEnd + 1, blockEnd - lineEnd - 1);
            if (block.find (statement) == std::string::npos)
                out += statement + "\n";
        }
        lineStart = lineEnd + 1;
    }
    return out;
}
} // namespace tarvo::lv2fix
