/*
 * Replaces the C and C++ allocation functions and pthread_mutex_lock for the whole program, counts
 * the calls, and passes them on to the C library. The counters and the armed flag are
 * thread-local, so a guard sees only its own thread and needs no locking. Constructing a guard
 * clears the counters and then arms them; destroying it disarms them. Each request is counted in
 * one place before it reaches the library's heap, and releases are not counted.
 */
#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

// The C library's own entry points. Calling malloc or free by their usual names from the
// replacements below would lead back into this code without end.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool armed = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;

void noteAllocation() noexcept
{
    if (armed)
        ++allocationCount;
}

// Takes size before alignment, the reverse of the C functions that call it. The alignment is
// raised to at least that of a pointer, and a size of 0 becomes 1 so that success gives a real
// block.
void* allocateAligned (std::size_t size, std::size_t alignment) noexcept
{
    noteAllocation();
    return __libc_memalign (std::max (alignment, sizeof (void*)), size == 0 ? 1 : size);
}
} // namespace

extern "C"
{
void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

// Counts each call, even one that shrinks the block or leaves it in place.
void* realloc (void* pointer, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void free (void* pointer) { __libc_free (pointer); }

void* aligned_alloc (std::size_t alignment, std::size_t size) { return allocateAligned (size, alignment); }
void* memalign (std::size_t alignment, std::size_t size) { return allocateAligned (size, alignment); }

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32. A
    // refused call returns before anything is counted.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    *result = allocateAligned (size, alignment);
    return *result != nullptr ? 0 : ENOMEM;
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    // RTLD_NEXT finds the definition that this one hides. The lookup is done once and kept.
    static Lock next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    // Counted before the lock is taken, so a lock that is free and one that has to wait count the
    // same.
    if (armed)
        ++lockCount;
    return next (mutex);
}
}

void* operator new (std::size_t size)
{
    noteAllocation();
    // Goes to the library directly and not through malloc above, which would count the same
    // allocation twice.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// The array forms leave the counting to the single-object form they call.
void* operator new[] (std::size_t size) { return operator new (size); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocateAligned (size, static_cast<std::size_t> (alignment)))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment) { return operator new (size, alignment); }

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, static_cast<std::size_t> (alignment));
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new (size, alignment, tag);
}

// All the allocation functions above draw on the same library heap, so one free fits every form,
// and the size and alignment arguments can be ignored.
void operator delete (void* pointer) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (pointer); }

namespace zalmor::testing
{
// Use one guard at a time per thread: a nested one would clear the outer guard's counts and disarm
// it on leaving.
RealtimeGuard::RealtimeGuard()
{
    allocationCount = 0;
    lockCount = 0;
    armed = true;
}

RealtimeGuard::~RealtimeGuard() { armed = false; }

// Reads the calling thread's counter, so ask on the thread that created the guard.
std::size_t RealtimeGuard::allocations() const { return allocationCount; }
std::size_t RealtimeGuard::locks() const { return lockCount; }
} // namespace zalmor::testing
