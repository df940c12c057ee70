#pragma once

#include <cstddef>

// Counts the heap allocations and mutex locks the current thread makes while a guard is armed, for
// the tests that prove code never allocates or locks on the audio thread.
//
// Linking zalmor_realtime_guard replaces malloc, calloc, realloc, the aligned allocators, every
// operator new and pthread_mutex_lock for the whole test executable (outside an armed guard they
// behave as usual), so such tests live in executables of their own, and the sanitizer builds, which
// bring their own allocator, leave them out by name (tests/asan/run.sh).
namespace zalmor::testing
{
class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    std::size_t allocations() const;
    std::size_t locks() const;
};
} // namespace zalmor::testing
