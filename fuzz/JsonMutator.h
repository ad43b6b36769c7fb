#pragma once

// A structure-aware mutation for the document fuzzers: half of the time the input is
// parsed and one node is edited the way a damaged or foreign model file would differ
// (an element dropped or repeated, an array cut short, a key removed, a value of another
// type or range), then written back. Byte-level mutation does the rest.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

namespace tarvo::fuzz
{
using Json = nlohmann::json;

// Nesting depth, walked without recursion (writing a document back recurses).
inline int depthOf (const Json& root, int limit)
{
    std::vector<std::pair<const Json*, int>> stack { { &root, 1 } };
    int deepest = 0;
    while (! stack.empty())
    {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max (deepest, depth);
        if (deepest > limit)
            return deepest;
        if (node->is_structured())
            for (const auto& child : *node)
                stack.push_back ({ &child, depth + 1 });
    }
    return deepest;
}

inline Json oddValue (std::mt19937& rng)
{
    switch (rng() % 12)
    {
        case 0: return nullptr;
        case 1: return true;
        case 2: return "0.5";
        case 3: return Json::array();
        case 4: return Json::object();
        case 5: return 0;
        case 6: return -1.0;
        case 7: return 1e39;
        case 8: return 1e300;
        case 9: return 4294967296.0;
        case 10: return -2147483649LL;
        default: return 20;
    }
}

inline bool mutateStructure (Json& doc, std::mt19937& rng)
{
    // Collect up to a few thousand nodes; pick one.
    std::vector<Json*> nodes;
    std::vector<Json*> stack { &doc };
    while (! stack.empty() && nodes.size() < 4096)
    {
        Json* n = stack.back();
        stack.pop_back();
        nodes.push_back (n);
        if (n->is_structured())
            for (auto& child : *n)
                stack.push_back (&child);
    }
    if (nodes.empty())
        return false;

    Json& n = *nodes[rng() % nodes.size()];
    switch (rng() % 6)
    {
        case 0:
            if (n.is_array() && ! n.empty())
                n.erase (rng() % n.size());
            else if (n.is_object() && ! n.empty())
            {
                auto it = n.begin();
                std::advance (it, (long) (rng() % n.size()));
                n.erase (it);
            }
            else
                return false;
            return true;
        case 1:
            if (n.is_array() && ! n.empty() && depthOf (n, 8) < 8)
            {
                n.push_back (Json (n[rng() % n.size()]));
                return true;
            }
            return false;
        case 2:
            if (n.is_array() && n.size() > 1)
            {
                n.get_ref<Json::array_t&>().resize (n.size() / 2);
                return true;
            }
            return false;
        case 3:
            n = oddValue (rng);
            return true;
        case 4:
            if (n.is_number())
            {
                n = n.get<double>() * -1.0;
                return true;
            }
            return false;
        default:
            if (n.is_array() && ! n.empty() && n[0].is_array())
            {
                n = n[0]; // a matrix flattened to its first row
                return true;
            }
            return false;
    }
}
} // namespace tarvo::fuzz

extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::mt19937 rng (seed);
    if (rng() % 2 == 0)
    {
        try
        {
            auto doc = tarvo::fuzz::Json::parse (data, data + size, nullptr, true, false);
            if (tarvo::fuzz::depthOf (doc, 16) <= 16)
            {
                bool changed = false;
                for (int edits = 1 + (int) (rng() % 3); edits > 0; --edits)
                    changed = tarvo::fuzz::mutateStructure (doc, rng) || changed;
                if (changed && tarvo::fuzz::depthOf (doc, 16) <= 16)
                {
                    const std::string text = doc.dump();
                    if (text.size() <= maxSize)
                    {
                        std::memcpy (data, text.data(), text.size());
                        return text.size();
                    }
                }
            }
        }
        catch (...)
        {
        }
    }
    return LLVMFuzzerMutate (data, size, maxSize);
}
