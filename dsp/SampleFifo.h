#pragma once

// A mirrored ring of floats: every sample is stored twice, capacity apart, so whatever is queued always lies
// contiguously from the read pointer and a resampler can read it without wrap-around checks.
// setCapacity allocates (message thread); the rest runs on the audio thread and never allocates.

#include <cstddef>
#include <vector>

namespace zalmor::dsp
{
struct SampleFifo
{
    std::vector<float> data; // 2 x capacity
    size_t capacity = 0;
    size_t readPosition = 0;
    size_t fillCount = 0;

    // Allocates zeroed storage for `newCapacity` samples and empties the queue.
    void setCapacity (size_t newCapacity);

    void clear() noexcept { readPosition = fillCount = 0; }

    // All-or-nothing: false, and nothing written, when fewer than n places are free.
    bool push (const float* samples, size_t n) noexcept;

    // Queues n zeros; same rule as push.
    bool pushZeros (size_t n) noexcept;

    // The fillCount queued samples, contiguous.
    const float* readPointer() const noexcept { return data.data() + readPosition; }

    // Drops the oldest n samples (at most what is queued).
    void consume (size_t n) noexcept;
};
} // namespace zalmor::dsp
