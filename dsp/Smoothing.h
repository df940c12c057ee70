#pragma once

// The one-pole parameter smoother every mix, level, fade, delay and width value of the DSP modules moves
// with: one step per sample toward a target, snapping onto it once the step is negligible.
// The coefficient is computed on the message or audio thread when a rate changes; the step runs per sample.

#include <cmath>

namespace zalmor::dsp
{
inline constexpr float kSmoothingSnap = 1.0e-5f;

// current moves toward target by the factor coef of the remaining distance; a step below 1e-5 lands on it.
inline void smoothingStep (float& current, float target, float coef) noexcept
{
    const float d = (current - target) * coef;
    current = target + d;
    if (std::abs (d) < kSmoothingSnap)
        current = target;
}

// exp(-1 / (T * rate)) for a time constant of T seconds; 0 (jump at once) for a non-positive T or rate.
float smoothingCoefficient (double timeSeconds, double sampleRate) noexcept;
} // namespace zalmor::dsp
