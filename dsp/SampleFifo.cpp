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

bool SampleFifo::push (const float* samples, size_t n) noexcept
{
    if (capacity - fillCount < n)
        return false;
    if (n == 0)
        return true;
    size_t w = (readPosition + fillCount) % capacity;
    for (size_t i = 0; i < n; ++i)
    {
        data[w] = data[w + capacity] = samples[i];
        if (++w == capacity)
            w = 0;
    }
    fillCount += n;
    return true;
}

bool SampleFifo::pushZeros (size_t n) noexcept
{
    if (capacity - fillCount < n)
        return false;
    if (n == 0)
        return true;
    size_t w = (readPosition + fillCount) % capacity;
    for (size_t i = 0; i < n; ++i)
    {
        data[w] = data[w + capacity] = 0.0f;
        if (++w == capacity)
            w = 0;
    }
    fillCount += n;
    return true;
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
