/*
 * Turns a corner frequency into coef, the fraction of the remaining distance state moves per
 * sample.
 */
#include "dsp/OnePole.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
void OnePole::setCutoff (float cutoffHz) noexcept
{
    // Written negated so a NaN rate also returns, leaving coef unchanged.
    if (! (sampleRate > 0.0f))
        return;
    const double fc = std::min (cutoffHz, 0.49f * sampleRate);
    coef = static_cast<float> (1.0 - std::exp (-6.283185307179586 * fc / static_cast<double> (sampleRate)));
}
} // namespace zalmor::dsp
