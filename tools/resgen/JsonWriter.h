#pragma once

// A small streaming JSON writer with a fixed number format, so that the generated
// documents are byte-identical on every run: numbers are written in the shortest form
// that reads back to the same float (or double), keys in the order they are written.

#include <cassert>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarvo::resgen
{
class JsonWriter
{
public:
    const std::string& text() const { return out; }

    void beginObject() { separate(); out += '{'; stack.push_back (true); }
    void endObject() { stack.pop_back(); out += '}'; }
    void beginArray() { separate(); out += '['; stack.push_back (true); }
    void endArray() { stack.pop_back(); out += ']'; }

    void key (std::string_view name)
    {
        separate();
        appendString (name);
        out += ':';
        pendingValueAfterKey = true;
    }

    void value (float v) { separate(); appendNumber (v); }
    void value (double v) { separate(); appendNumber (v); }
    void value (int v) { separate(); out += std::to_string (v); }
    void value (bool v) { separate(); out += v ? "true" : "false"; }
    void value (std::string_view s) { separate(); appendString (s); }
    void value (const char* s) { value (std::string_view (s)); }

    template <typename T>
    void array (const std::vector<T>& values)
    {
        beginArray();
        for (const auto& v : values)
            value (v);
        endArray();
    }

    template <typename T>
    void member (std::string_view name, const T& v)
    {
        key (name);
        if constexpr (std::is_same_v<T, std::vector<float>> || std::is_same_v<T, std::vector<double>>
                      || std::is_same_v<T, std::vector<int>>)
            array (v);
        else
            value (v);
    }

    void member (std::string_view name, const char* v) { key (name); value (v); }

private:
    void separate()
    {
        if (pendingValueAfterKey)
        {
            pendingValueAfterKey = false;
            return;
        }
        if (! stack.empty())
        {
            if (! stack.back())
                out += ',';
            stack.back() = false;
        }
    }

    template <typename F>
    void appendNumber (F v)
    {
        if (! std::isfinite (v))
            throw std::runtime_error ("non-finite number in a generated document");
        // Zero is by far the most common weight (unused taps, recurrent kernels); the
        // short integer form keeps the documents small and quick to parse.
        if (v == F (0))
        {
            out += '0';
            return;
        }
        char buf[64];
        const auto r = std::to_chars (buf, buf + sizeof (buf), v);
        const std::string_view s (buf, static_cast<size_t> (r.ptr - buf));
        out += s;
        // Other integral values keep a decimal point so that readers see a real number.
        if (s.find_first_of (".e") == std::string_view::npos)
            out += ".0";
    }

    void appendString (std::string_view s)
    {
        out += '"';
        for (char c : s)
        {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }

    std::string out;
    std::vector<bool> stack; // per open container: true while it is still empty
    bool pendingValueAfterKey = false;
};
} // namespace tarvo::resgen
