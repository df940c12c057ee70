// Once the gate has seen its largest block, processing never allocates: not for smaller blocks,
// not when going between mono and stereo, not when the parameters or the rate change.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "AudioDSPTools/dsp/NoiseGate.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace
{
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void noteAllocation()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

void* allocateOrThrow(size_t n)
{
    noteAllocation();
    if (void* p = __libc_malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(size_t n, std::align_val_t alignment)
{
    noteAllocation();
    void* p = nullptr;
    if (posix_memalign(&p, std::max(sizeof(void*), static_cast<size_t>(alignment)), n == 0 ? 1 : n) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

extern "C" void* malloc(size_t n)
{
    noteAllocation();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size)
{
    noteAllocation();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n)
{
    noteAllocation();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p)
{
    __libc_free(p);
}

void* operator new(size_t n)
{
    return allocateOrThrow(n);
}
void* operator new[](size_t n)
{
    return allocateOrThrow(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(n == 0 ? 1 : n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(n == 0 ? 1 : n);
}
void* operator new(size_t n, std::align_val_t a)
{
    return allocateAligned(n, a);
}
void* operator new[](size_t n, std::align_val_t a)
{
    return allocateAligned(n, a);
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    free(p);
}

namespace
{
TEST(GateAllocation, CounterSeesAllocations)
{
    counting = true;
    auto* probe = new std::vector<double>(100);
    void* raw = std::malloc(64);
    counting = false;
    delete probe;
    std::free(raw);
    EXPECT_GE(allocations.exchange(0), 3);
}

TEST(GateAllocation, ProcessingAfterTheLargestBlockNeverAllocates)
{
    dsp::noise_gate::Trigger trigger;
    dsp::noise_gate::Gain gain;
    trigger.AddListener(&gain);
    trigger.SetParams(dsp::noise_gate::TriggerParams(0.01, -60.0, 0.1, 0.005, 0.01, 0.05));
    trigger.SetSampleRate(48000.0);

    constexpr size_t kMaxBlock = 512;
    std::vector<double> left(kMaxBlock), right(kMaxBlock);
    for (size_t s = 0; s < kMaxBlock; ++s)
    {
        left[s] = (s % 97) * 0.004 - 0.2;
        right[s] = (s % 31) * 0.001 - 0.015;
    }
    double* channels[2] = {left.data(), right.data()};

    // What a prepare step does: one silent-sized pass at the largest block and two channels.
    gain.Process(trigger.Process(channels, 2, kMaxBlock), 2, kMaxBlock);

    struct Step
    {
        size_t channels;
        size_t frames;
        double thresholdDb;
        double rate;
    };
    const Step steps[] = {{2, 512, -60, 48000}, {1, 17, -60, 48000}, {2, 1, -30, 48000}, {1, 512, -30, 44100},
                          {2, 300, -66.6, 96000}, {2, 0, -60, 48000}, {1, 64, -100, 48000}, {2, 512, 0, 48000}};
    allocations = 0;
    for (int round = 0; round < 3; ++round)
        for (const Step& step : steps)
        {
            counting = true;
            trigger.SetParams(dsp::noise_gate::TriggerParams(0.01, step.thresholdDb, 0.1, 0.005, 0.01, 0.05));
            trigger.SetSampleRate(step.rate);
            double** triggered = trigger.Process(channels, step.channels, step.frames);
            gain.Process(triggered, step.channels, step.frames);
            counting = false;
        }
    EXPECT_EQ(allocations.load(), 0);
}
} // namespace
