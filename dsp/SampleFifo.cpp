#include "dsp/SampleFifo.h"

#include <algorithm>

namespace zalmor::dsp
{
void SampleFifo::setCapacity (size_t newCapacity)
{
    capacity = newCapacity;
    data.assign (2 * newCapacity, 0.0f);
    clear();
}

namespace
{
// Writes n samples (each twice, capacity apart) behind what is queued; all-or-nothing.
template <typename SampleAt>
bool pushSamples (SampleFifo& fifo, size_t n, SampleAt sampleAt) noexcept
{
    if (fifo.capacity - fifo.fillCount < n)
        return false;
    if (n == 0)
        return true;
    size_t w = (fifo.readPosition + fifo.fillCount) % fifo.capacity;
    for (size_t i = 0; i < n; ++i)
    {
        fifo.data[w] = fifo.data[w + fifo.capacity] = sampleAt (i);
        if (++w == fifo.capacity)
            w = 0;
    }
    fifo.fillCount += n;
    return true;
}
} // namespace

bool SampleFifo::push (const float* samples, size_t n) noexcept
{
    return pushSamples (*this, n, [samples] (size_t i) { return samples[i]; });
}

bool SampleFifo::pushZeros (size_t n) noexcept
{
    return pushSamples (*this, n, [] (size_t) { return 0.0f; });
}

void SampleFifo::consume (size_t n) noexcept
{
    n = std::min (n, fillCount);
    if (capacity == 0 || n == 0)
        return;
    readPosition = (readPosition + n) % capacity;
    fillCount -= n;
}
} // namespace zalmor::dsp
