#include "dsp/CompensationDelay.h"

#include <algorithm>

namespace zalmor::dsp
{
void CompensationDelay::prepare (int delaySamples)
{
    delay = std::max (0, delaySamples);
    for (auto& line : lines)
        line.assign (static_cast<size_t> (delay), 0.0f);
    position = 0;
}

void CompensationDelay::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    position = 0;
}

namespace
{
// The line's samples in [0, n) and the channel's trade places.
void swapRange (float* __restrict line, float* __restrict samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        samples[i] = line[i];
        line[i] = x;
    }
}
} // namespace

template <bool Replace>
void CompensationDelay::run (float* const* out, const float* const* in, int numChannels, int numSamples) noexcept
{
    if (delay <= 0 || numSamples <= 0)
        return;
    const int channels = std::clamp (numChannels, 0, maxChannels);
    int end = position;
    for (int c = 0; c < channels; ++c)
    {
        // The line holds the last `delay` samples in ring order; the oldest one sits at the position.
        // Taken in runs up to the end of the ring, so the inner loops need no wrap test.
        float* line = lines[c].data();
        int p = position;
        for (int i = 0; i < numSamples;)
        {
            const int run = std::min (numSamples - i, delay - p);
            if constexpr (Replace)
                swapRange (line + p, out[c] + i, run); // in place: out is in
            else
                std::copy (in[c] + i, in[c] + i + run, line + p);
            i += run;
            p += run;
            if (p == delay)
                p = 0;
        }
        end = p;
    }
    // A channel left out keeps its old content, so both channels always share one position.
    position = channels > 0 ? end : static_cast<int> ((position + numSamples) % delay);
}

void CompensationDelay::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    run<true> (channels, channels, numChannels, numSamples);
}

void CompensationDelay::push (const float* const* channels, int numChannels, int numSamples) noexcept
{
    run<false> (nullptr, channels, numChannels, numSamples);
}
} // namespace zalmor::dsp
