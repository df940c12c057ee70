/*
 * Maps elapsed milliseconds to clamped progress for two animations, and the tuner's progress on to
 * its design and window position.
 */
#include "editor/AnimationTiming.h"

#include <algorithm>
#include <cmath>

namespace zalmor::editor
{
double tunerDropProgress (double elapsedMs) noexcept
{
    const double p = elapsedMs / tunerDropDurationMs;
    // std::clamp alone would let a NaN through.
    return std::isfinite (p) ? std::clamp (p, 0.0, 1.0) : 0.0;
}

int tunerDropDesignY (double progress) noexcept
{
    // Progress 0 gives -180 and 1 gives 520; halfway, 0.5 to the fourth is 0.0625, so 656.25 - 180
    // rounds to 476.
    const double remaining = 1.0 - progress;
    return juce::roundToInt ((1.0 - std::pow (remaining, 4.0)) * 700.0 - 180.0);
}

juce::Rectangle<int> tunerDropBounds (const LayoutTransform& transform, int designY) noexcept
{
    return transform.designToScreen (tunerDesignX, designY, tunerDesignWidth, tunerDesignHeight);
}

float pageSlideProgress (double elapsedMs) noexcept
{
    const double p = elapsedMs / pageSlideDurationMs;
    return std::isfinite (p) ? static_cast<float> (std::clamp (p, 0.0, 1.0)) : 0.0f;
}

int wantedTimerPeriodMs (bool tunerAnimating, bool pageSlideRunning) noexcept
{
    return tunerAnimating || pageSlideRunning ? animationTimerPeriodMs : idleTimerPeriodMs;
}
} // namespace zalmor::editor
