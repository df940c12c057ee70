#pragma once

// A whole-sample delay of up to two channels, so that the paths around the amplifier (bypass, amplifier
// bypass, the host's bypass) come out as late as the amplifier path and a host's latency compensation
// holds in every state. It can also be fed without producing output, so a path that is switched in
// continues from the audio that just went by instead of replaying old audio.
// Threads: prepare with audio stopped; the rest on the audio thread, without allocating.

#include <vector>

namespace zalmor::dsp
{
class CompensationDelay
{
public:
    static constexpr int maxChannels = 2;

    // Sizes the line for `delaySamples` (0 or more) and clears it.
    void prepare (int delaySamples);
    void reset() noexcept;
    int getDelay() const noexcept { return delay; }

    // Delays the first min(numChannels, 2) channels in place by the prepared delay.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // Feeds the line as process would, leaving the channels as they are.
    void push (const float* const* channels, int numChannels, int numSamples) noexcept;

private:
    std::vector<float> lines[maxChannels];
    std::vector<float> scratch; // a block's last `delay` samples while the line empties into the block
    int delay = 0;
    int position = 0;

    template <bool Replace>
    void run (float* const* out, const float* const* in, int numChannels, int numSamples) noexcept;
};
} // namespace zalmor::dsp
