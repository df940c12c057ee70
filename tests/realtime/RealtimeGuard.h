#pragma once

#include <atomic>
#include <cstddef>

// Counts heap allocations and mutex locks made by the current thread while a guard is armed.
// The counting replaces malloc, calloc, realloc, operator new and pthread_mutex_lock for the
// whole test executable; outside an armed guard they behave as usual.
namespace zalmor::testing
{
class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();

    std::size_t allocations() const;
    std::size_t locks() const;
};
} // namespace zalmor::testing
