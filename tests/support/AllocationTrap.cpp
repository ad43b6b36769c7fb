/*
 * Replaces the global operator new and delete with versions on top of malloc and free, and counts
 * allocations while at least one trap is armed for the calling thread or for all threads. The
 * running totals are shared by all traps and never reset: a trap notes them when it is armed and
 * again when it is disarmed, and reports the difference. Counting happens in noteAllocation, which
 * every form of new reaches through the two OrNull helpers.
 */
#include "AllocationTrap.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Plain globals with constant initialisation: operator new can run before any
// dynamic initialiser, so nothing here may need construction.
std::atomic<std::size_t> countedAllocations { 0 };
std::atomic<std::size_t> countedBytes { 0 };
std::atomic<int> armedForAllThreads { 0 };
// A depth, not a flag, so traps may nest on one thread. A thisThread trap must be disarmed on the
// thread that armed it, since each thread has its own copy.
thread_local int armedForThisThread = 0;

// Runs before the memory is requested, so a failed attempt counts too. It must not allocate
// itself, or it would re-enter operator new.
inline void noteAllocation (std::size_t size) noexcept
{
    if (armedForThisThread > 0 || armedForAllThreads.load (std::memory_order_relaxed) > 0)
    {
        countedAllocations.fetch_add (1, std::memory_order_relaxed);
        countedBytes.fetch_add (size, std::memory_order_relaxed);
    }
}

void* allocateOrNull (std::size_t size) noexcept
{
    noteAllocation (size);
    // malloc (0) may return null, which callers would take for exhaustion, so one byte is
    // requested; the size noted stays 0.
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAlignedOrNull (std::size_t size, std::align_val_t alignment) noexcept
{
    noteAllocation (size);
    auto align = static_cast<std::size_t> (alignment);
    // posix_memalign rejects alignments below the pointer size: with 8-byte pointers, a request
    // for 4 is raised to 8.
    if (align < sizeof (void*))
        align = sizeof (void*);
    void* p = nullptr;
    if (posix_memalign (&p, align, size == 0 ? 1 : size) != 0)
        return nullptr;
    return p;
}

void* allocate (std::size_t size)
{
    // A new handler may free memory, so the request is repeated after each call, until it
    // succeeds, no handler is left or the handler throws.
    for (;;)
    {
        if (void* p = allocateOrNull (size))
            return p;
        auto handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    for (;;)
    {
        if (void* p = allocateAlignedOrNull (size, alignment))
            return p;
        auto handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedOrNull (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedOrNull (size, a); }

// Memory from malloc and from posix_memalign both goes back through free, so every form ignores
// its size and alignment.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

namespace tarvo::test
{

AllocationTrap::AllocationTrap (Scope s) : scope (s)
{
    startCount = countedAllocations.load();
    startBytes = countedBytes.load();
    if (scope == Scope::thisThread)
        ++armedForThisThread;
    else
        armedForAllThreads.fetch_add (1);
}

AllocationTrap::~AllocationTrap() { disarm(); }

void AllocationTrap::disarm()
{
    // The destructor calls this again after an explicit disarm; a second decrement would unbalance
    // the armed count.
    if (! armed)
        return;
    if (scope == Scope::thisThread)
        --armedForThisThread;
    else
        armedForAllThreads.fetch_sub (1);
    endCount = countedAllocations.load();
    endBytes = countedBytes.load();
    armed = false;
}

std::size_t AllocationTrap::allocations() const
{
    // Once disarmed, the frozen end value is used, as other traps may still move the total: armed
    // at 10 and disarmed at 14 stays 4.
    return (armed ? countedAllocations.load() : endCount) - startCount;
}

std::size_t AllocationTrap::bytes() const
{
    return (armed ? countedBytes.load() : endBytes) - startBytes;
}

} // namespace tarvo::test
