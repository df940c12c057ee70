/*
 * Computes the per-sample decay factor for smoothingStep; 10 ms at 48 kHz gives about 0.998.
 */
#include "dsp/Smoothing.h"

namespace zalmor::dsp
{
float smoothingCoefficient (double timeSeconds, double sampleRate) noexcept
{
    const double samples = timeSeconds * sampleRate;
    // Negated so that a NaN product also returns 0.
    if (! (samples > 0.0))
        return 0.0f;
    return static_cast<float> (std::exp (-1.0 / samples));
}
} // namespace zalmor::dsp
