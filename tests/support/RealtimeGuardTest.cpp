// The guard behind every "never allocates, never locks" test: it must see each way of taking memory
// and each mutex lock on its own thread, and nothing else.
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace
{
// Keeps the optimiser from dropping an allocation whose result is never used.
void* volatile sink = nullptr;

struct alignas (64) Wide
{
    float lanes[16];
};

struct Way
{
    std::string name;
    std::function<void()> allocateAndRelease;
};

void PrintTo (const Way& way, std::ostream* os) { *os << way.name; }

class EveryAllocation : public ::testing::TestWithParam<Way>
{
};

TEST_P (EveryAllocation, IsCountedOnceOnTheGuardedThreadOnly)
{
    const Way& way = GetParam();
    {
        zalmor::testing::RealtimeGuard guard;
        way.allocateAndRelease();
        EXPECT_EQ (guard.allocations(), 1u);
        EXPECT_EQ (guard.locks(), 0u);
    }

    // Another thread allocating while this one is guarded counts for nothing here.
    std::atomic<int> stage { 0 };
    std::thread other ([&]
    {
        while (stage.load() != 1)
            std::this_thread::yield();
        way.allocateAndRelease();
        stage.store (2);
    });
    {
        zalmor::testing::RealtimeGuard guard;
        stage.store (1);
        while (stage.load() != 2)
            std::this_thread::yield();
        EXPECT_EQ (guard.allocations(), 0u);
    }
    other.join();
}

INSTANTIATE_TEST_SUITE_P (
    Ways, EveryAllocation,
    ::testing::Values (
        Way { "malloc", [] { sink = std::malloc (32); std::free (sink); } },
        Way { "calloc", [] { sink = std::calloc (4, 8); std::free (sink); } },
        Way { "realloc", [] { sink = std::realloc (nullptr, 32); std::free (sink); } },
        Way { "aligned_alloc", [] { sink = std::aligned_alloc (64, 128); std::free (sink); } },
        Way { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 64, 128) == 0) sink = p; std::free (sink); } },
        Way { "new", [] { auto* p = new int (3); sink = p; delete p; } },
        Way { "new_array", [] { auto* p = new int[8]; sink = p; delete[] p; } },
        Way { "nothrow_new", [] { auto* p = new (std::nothrow) int (3); sink = p; delete p; } },
        Way { "aligned_new", [] { auto* p = new Wide(); sink = p; delete p; } },
        Way { "aligned_new_array", [] { auto* p = new Wide[2]; sink = p; delete[] p; } }),
    [] (const auto& testCase) { return testCase.param.name; });

TEST (RealtimeGuard, CountsTheLocksOfItsThreadAndNothingOnceDisarmed)
{
    std::mutex mutex;
    {
        zalmor::testing::RealtimeGuard guard;
        {
            const std::lock_guard<std::mutex> lock (mutex);
        }
        EXPECT_EQ (guard.locks(), 1u);
        EXPECT_EQ (guard.allocations(), 0u);
    }

    // Disarmed: the next guard starts from nothing, whatever happened in between.
    sink = std::malloc (16);
    std::free (sink);
    {
        const std::lock_guard<std::mutex> lock (mutex);
    }
    zalmor::testing::RealtimeGuard guard;
    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_EQ (guard.locks(), 0u);
}
} // namespace
