#pragma once

// Access to the embedded resources by name, with a substitution hook for tests.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace tarvo::resources
{
struct View
{
    const char* data = nullptr;
    int size = 0;
};

// The bytes of the embedded resource of that name (null and 0 when there is none),
// unless a test has substituted the name.
View find (const char* name) noexcept;

// Test seam: while a substitution is in place, find() returns `bytes` for that name,
// or reports the resource as missing when `bytes` is empty (std::nullopt). Process-wide;
// set and cleared only by tests, never while a processor is being constructed on
// another thread.
void substituteForTests (const std::string& name, std::optional<std::string> bytes);
void clearSubstitutionsForTests();

// Sets a substitution for its lifetime and removes every substitution afterwards.
class ScopedSubstitution
{
public:
    ScopedSubstitution (const std::string& name, std::optional<std::string> bytes)
    {
        substituteForTests (name, std::move (bytes));
    }
    ~ScopedSubstitution() { clearSubstitutionsForTests(); }
    ScopedSubstitution (const ScopedSubstitution&) = delete;
    ScopedSubstitution& operator= (const ScopedSubstitution&) = delete;
};
} // namespace tarvo::resources

namespace tarvo::models
{
// The embedded resource parsed as strict JSON. A missing resource, one of two bytes or
// fewer, or text that does not parse gives an empty object. Never throws.
nlohmann::json loadBinaryJson (const char* resourceName) noexcept;
} // namespace tarvo::models
