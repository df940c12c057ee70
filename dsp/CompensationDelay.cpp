#include "dsp/CompensationDelay.h"

#include <algorithm>

namespace zalmor::dsp
{
void CompensationDelay::prepare (int delaySamples)
{
    delay = std::max (0, delaySamples);
    for (auto& line : lines)
        line.assign (static_cast<size_t> (delay), 0.0f);
    scratch.assign (static_cast<size_t> (delay), 0.0f);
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
    const int end = static_cast<int> ((position + static_cast<long> (numSamples)) % delay);
    for (int c = 0; c < channels; ++c)
    {
        // The line holds the last `delay` samples in ring order; the oldest one sits at the position.
        float* line = lines[c].data();
        if (numSamples >= delay)
        {
            // The block outlasts the line: its last `delay` samples become the line, the rest move up by the
            // delay behind the line's old content, each in whole runs.
            const float* last = (Replace ? out[c] : in[c]) + numSamples - delay;
            float* keep = line;
            if constexpr (Replace)
            {
                std::copy (last, last + delay, scratch.data());
                keep = scratch.data();
                float* x = out[c];
                std::copy_backward (x, x + numSamples - delay, x + numSamples);
                std::copy (line + position, line + delay, x);
                std::copy (line, line + position, x + delay - position);
                std::copy (keep, keep + delay - end, line + end);
                std::copy (keep + delay - end, keep + delay, line);
            }
            else
            {
                std::copy (last, last + delay - end, line + end);
                std::copy (last + delay - end, last + delay, line);
            }
            continue;
        }
        // Taken in runs up to the end of the ring, so the inner loops need no wrap test.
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
    }
    // A channel left out keeps its old content, so both channels always share one position.
    position = end;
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
