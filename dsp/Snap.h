#pragma once

// The flush-to-zero rule every decaying state of the DSP modules follows, so long silent tails never
// turn into denormals whatever the processor's floating-point mode. Any thread; used per sample.

#include <cmath>

namespace zalmor::dsp
{
inline constexpr float kSnapThreshold = 1.0e-20f;

// A state whose magnitude fell below 1e-20 becomes exactly 0.
inline float snapToZero (float value) noexcept
{
    return std::abs (value) < kSnapThreshold ? 0.0f : value;
}
} // namespace zalmor::dsp
