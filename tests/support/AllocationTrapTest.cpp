#include "AllocationTrap.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{

using tarvo::test::AllocationTrap;

// Publishing each pointer keeps the optimiser from eliding unused new/delete pairs.
void* volatile published = nullptr;
void publish (void* p) { published = p; }

TEST (AllocationTrap, CountsEveryFormOfNewWhileArmedOnly)
{
    struct alignas (64) Wide { float v[16]; };

    auto before = std::make_unique<int> (1); // not armed yet: not counted
    publish (before.get());
    AllocationTrap trap;
    {
        std::vector<float> v (100);
        auto w = std::make_unique<Wide>();     // over-aligned new
        auto a = std::make_unique<int[]> (3);  // array new
        auto n = std::unique_ptr<int> (new (std::nothrow) int (4));
        publish (v.data());
        publish (w.get());
        publish (a.get());
        publish (n.get());
    }
    trap.disarm();
    EXPECT_EQ (trap.allocations(), 4u);
    EXPECT_GE (trap.bytes(), 100 * sizeof (float) + sizeof (Wide));

    auto after = std::make_unique<int> (2); // disarmed: the count stays
    publish (after.get());
    EXPECT_EQ (trap.allocations(), 4u);
}

TEST (AllocationTrap, ThreadScopeIgnoresOtherThreadsAndAllThreadsScopeSeesThem)
{
    auto allocateElsewhere = []
    {
        std::thread t ([] { std::vector<int> v (10); publish (v.data()); });
        t.join();
    };

    // the thread object itself allocates its state on this thread, so count
    // what the other thread adds on top of an identical local-only run
    AllocationTrap local;
    allocateElsewhere();
    local.disarm();

    AllocationTrap all (AllocationTrap::Scope::allThreads);
    allocateElsewhere();
    all.disarm();

    EXPECT_EQ (all.allocations(), local.allocations() + 1);
}

} // namespace
