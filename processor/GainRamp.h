#pragma once

// Linear gain ramps: the one way the processor changes a gain inside a chunk. Audio thread.
namespace zalmor
{
// Multiplies sample k by from + k (to - from) / n, so a ramp always ends on its target in the next chunk.
inline void applyGainRamp (float* samples, int n, float from, float to) noexcept
{
    if (samples == nullptr || n <= 0)
        return;

    if (from == to)
    {
        for (int k = 0; k < n; ++k)
            samples[k] *= from;
        return;
    }

    const float step = (to - from) / static_cast<float> (n);
    for (int k = 0; k < n; ++k)
        samples[k] *= from + static_cast<float> (k) * step;
}
} // namespace zalmor
