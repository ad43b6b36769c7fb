/*
 * Finds embedded resources by name and parses them as JSON, looking first in a process-wide table
 * of substitutes. An atomic flag tells find() whether that table holds anything, so an ordinary
 * lookup takes no lock. A name the table does not hold goes on to the embedded data.
 */
#include "ResourceAccess.h"

#include "ModelDocumentLoader.h"

#include "BinaryData.h"

#include <atomic>
#include <map>
#include <mutex>

namespace tarvo::resources
{
namespace
{
struct Substitutions
{
    std::mutex lock;
    std::map<std::string, std::optional<std::string>> byName;
    std::atomic<bool> any { false };
};

Substitutions& substitutions()
{
    static Substitutions s;
    return s;
}
} // namespace

View find (const char* name) noexcept
{
    auto& subs = substitutions();
    if (subs.any.load (std::memory_order_acquire) && name != nullptr)
    {
        const std::lock_guard<std::mutex> guard (subs.lock);
        const auto it = subs.byName.find (name);
        if (it != subs.byName.end())
        {
            if (! it->second.has_value())
                return {};
            // The view points into the string held by the map, so it ends when that name is
            // substituted again or the table is cleared.
            return { it->second->data(), static_cast<int> (it->second->size()) };
        }
    }

    View v;
    v.data = BinaryData::getNamedResource (name, v.size);
    if (v.data == nullptr)
        v.size = 0;
    return v;
}

void substituteForTests (const std::string& name, std::optional<std::string> bytes)
{
    auto& subs = substitutions();
    const std::lock_guard<std::mutex> guard (subs.lock);
    subs.byName[name] = std::move (bytes);
    // Raised after the entry is stored; the release pairs with the acquire in find().
    subs.any.store (true, std::memory_order_release);
}

void clearSubstitutionsForTests()
{
    auto& subs = substitutions();
    const std::lock_guard<std::mutex> guard (subs.lock);
    subs.byName.clear();
    subs.any.store (false, std::memory_order_release);
}
} // namespace tarvo::resources

namespace tarvo::models
{
nlohmann::json loadBinaryJson (const char* resourceName) noexcept
{
    const auto v = resources::find (resourceName);
    if (v.data == nullptr || v.size <= 2)
        return parseDocument (nullptr, 0);
    return parseDocument (v.data, static_cast<std::size_t> (v.size));
}
} // namespace tarvo::models
