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
// Writes n values (each twice, capacity apart) behind what is queued, in at most two runs split where the
// ring wraps; all-or-nothing. `write (destination, offset, count)` fills one run from the offset-th value on.
template <typename WriteRun>
bool pushRuns (SampleFifo& fifo, size_t n, WriteRun write) noexcept
{
    if (fifo.capacity - fifo.fillCount < n)
        return false;
    if (n == 0)
        return true;
    const size_t w = (fifo.readPosition + fifo.fillCount) % fifo.capacity;
    const size_t first = std::min (n, fifo.capacity - w);
    float* const data = fifo.data.data();
    write (data + w, 0, first);
    write (data + w + fifo.capacity, 0, first);
    if (first < n)
    {
        write (data, first, n - first);
        write (data + fifo.capacity, first, n - first);
    }
    fifo.fillCount += n;
    return true;
}
} // namespace

bool SampleFifo::push (const float* samples, size_t n) noexcept
{
    return pushRuns (*this, n, [samples] (float* to, size_t from, size_t count)
                     { std::copy (samples + from, samples + from + count, to); });
}

bool SampleFifo::pushZeros (size_t n) noexcept
{
    return pushRuns (*this, n, [] (float* to, size_t, size_t count) { std::fill (to, to + count, 0.0f); });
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
