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
        float* line = lines[c].data();
        const float* source = in[c];
        int p = position;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = source[i];
            if constexpr (Replace)
                out[c][i] = line[p];
            line[p] = x;
            if (++p == delay)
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
