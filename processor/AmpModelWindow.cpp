/*
 * Maps a gain to a step, a window start and blend weights, and works out the delays that belong to
 * the captures, all without shared state.
 */
#include "processor/AmpModelWindow.h"

#include <algorithm>
#include <cmath>

namespace zalmor
{
int profileFromGain (float gain) noexcept
{
    // NaN would pass through the clamp, and casting it to int is undefined.
    if (! std::isfinite (gain))
        gain = 1.0f;
    const int step = static_cast<int> (std::clamp (gain, 1.0f, 9.0f) + 0.5f);
    return std::clamp (step, 1, 9);
}

int firstWindowStep (int profile) noexcept
{
    // Centres the window on the step except at the ends: 5 gives 4, 1 gives 1 and 9 gives 7.
    return std::clamp (std::clamp (profile, 1, 9) - 1, 1, 7);
}

const char* captureBaseName (bool bank, bool boost) noexcept
{
    if (bank)
        return boost ? "bampb" : "bamp";
    return boost ? "ampb" : "amp";
}

float clampGainToWindow (const AmpModelWindow& window, float gain) noexcept
{
    // The entries must be in rising step order, or the clamp's bounds are invalid.
    return std::clamp (gain, static_cast<float> (window.entries[0].profile), static_cast<float> (window.entries[2].profile));
}

std::array<float, 3> computeProfileWeights (const AmpModelWindow& window, float gain) noexcept
{
    const int a = window.entries[0].profile;
    const int b = window.entries[2].profile;
    const float c = clampGainToWindow (window, std::isfinite (gain) ? gain : 1.0f);
    const int h = std::clamp (static_cast<int> (std::floor (c)), a, b);
    const int h1 = std::min (h + 1, b);
    // In a window of 4..6, gain 4.3 gives d = 0.3 and weights 0.7, 0.3, 0; gain 6 puts everything
    // on the last entry.
    const float d = h == h1 ? 0.0f : c - static_cast<float> (h);

    std::array<float, 3> weights {};
    for (size_t i = 0; i < weights.size(); ++i)
    {
        const int step = window.entries[i].profile;
        if (step == h)
            weights[i] += 1.0f - d;
        if (h != h1 && step == h1)
            weights[i] += d;
    }
    return weights;
}

int amplifierPathLatency (double slotDelay, double sampleRate) noexcept
{
    const double rate = std::isfinite (sampleRate) && sampleRate > 1.0 ? sampleRate : 48000.0;
    // At 48 kHz with no slot delay, 9.5 rounds to 10.
    return static_cast<int> (std::lround (slotDelay + kCaptureDelaySamples * rate / 48000.0));
}

int captureAlignmentDelay (int group, int step) noexcept
{
    if (step < 1 || step > 9)
        return 0;
    switch (group)
    {
        case 1: return step >= 5 ? 1 : 0;
        case 3: return step >= 3 ? 1 : 0;
        default: return 0;
    }
}
} // namespace zalmor
