#pragma once

// The one-pole parameter smoother every mix, level, fade, delay and width value of the DSP modules moves
// with: one step per sample toward a target, snapping onto it once the step is negligible.
// The coefficient is computed on the message or audio thread when a rate changes; the step runs per sample.

#include <cmath>

namespace zalmor::dsp
{
inline constexpr float kSmoothingSnap = 1.0e-5f;

// current moves toward target by the factor coef of the remaining distance; a step below 1e-5 lands on it.
// With slow coefficients the step can shrink below the float spacing around the target while the distance
// is still above 1e-5 (15 ms at 48 kHz stalls about 2e-5 below 1.0); a step that no longer moves the value
// lands on the target too, so every glide ends and "fully faded" states are reached.
// A value that became NaN (from a NaN target) lands on the next target as well instead of staying NaN.
inline void smoothingStep (float& current, float target, float coef) noexcept
{
    const float d = (current - target) * coef;
    const float next = target + d;
    current = (! (std::abs (d) >= kSmoothingSnap) || next == current) ? target : next;
}

// exp(-1 / (T * rate)) for a time constant of T seconds; 0 (jump at once) for a non-positive T or rate.
float smoothingCoefficient (double timeSeconds, double sampleRate) noexcept;
} // namespace zalmor::dsp
