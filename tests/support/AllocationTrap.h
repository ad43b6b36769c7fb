#pragma once

#include <cstddef>

namespace tarvo::test
{

// Counts heap allocations made through the global operator new while armed.
// The test executable replaces every form of global operator new/delete (see
// AllocationTrap.cpp); the replacements forward to malloc/free, so sanitizers
// that intercept malloc keep working. Arm a trap around code that must not
// allocate and check allocations() afterwards, outside the armed region, so
// that the test framework's own reporting is not counted.
class AllocationTrap
{
public:
    enum class Scope
    {
        thisThread, // only allocations made by the thread that armed the trap
        allThreads  // allocations made by any thread
    };

    explicit AllocationTrap (Scope scope = Scope::thisThread);
    ~AllocationTrap();

    AllocationTrap (const AllocationTrap&) = delete;
    AllocationTrap& operator= (const AllocationTrap&) = delete;

    // Stops counting; allocations() keeps its value. Called by the destructor.
    void disarm();

    // Allocations (and bytes requested) seen since this trap was armed.
    std::size_t allocations() const;
    std::size_t bytes() const;

private:
    Scope scope;
    bool armed = true;
    std::size_t startCount = 0, startBytes = 0;
    std::size_t endCount = 0, endBytes = 0;
};

} // namespace tarvo::test
