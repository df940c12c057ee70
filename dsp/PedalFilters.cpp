/*
 * Computes normalized biquad coefficients for a high shelf and a band-pass. Both take their angle
 * from angleOf, work in double and round to float only when storing, after dividing by a0.
 */
#include "dsp/PedalFilters.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
namespace
{
double angleOf (float sampleRate, float freq) noexcept
{
    // The cap keeps the angle below pi, so its sine stays positive: at 48000 Hz the highest
    // frequency used is 23520 Hz.
    const float f = std::min (freq, 0.49f * sampleRate);
    return 6.283185307179586 * static_cast<double> (f) / static_cast<double> (sampleRate);
}
} // namespace

void setHighShelfSection (Biquad& section, float sampleRate, float freq, float gainDb, float slope) noexcept
{
    // Written as a negation so that NaN returns too, leaving the old coefficients in place.
    if (! (sampleRate > 0.0f))
        return;
    const double w = angleOf (sampleRate, freq);
    // 0.025 is 1 / 40. At 0 dB A is 1, numerator and denominator match, and the section passes its
    // input unchanged.
    const double A = std::pow (10.0, static_cast<double> (gainDb) * 0.025);
    const double beta = shelfBeta (std::sin (w), A, slope);
    const double c = std::cos (w);
    const double a0 = (A + 1.0) - (A - 1.0) * c + beta;
    section.b0 = static_cast<float> (A * ((A + 1.0) + (A - 1.0) * c + beta) / a0);
    section.b1 = static_cast<float> (-2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0);
    section.b2 = static_cast<float> (A * ((A + 1.0) + (A - 1.0) * c - beta) / a0);
    section.a1 = static_cast<float> (2.0 * ((A - 1.0) - (A + 1.0) * c) / a0);
    section.a2 = static_cast<float> (((A + 1.0) - (A - 1.0) * c - beta) / a0);
}

void setBandPassSection (Biquad& section, float sampleRate, float freq, float q) noexcept
{
    if (! (sampleRate > 0.0f))
        return;
    const double w = angleOf (sampleRate, freq);
    // The floor on q prevents a division by zero and limits the factor to 10.
    const double alpha = std::sin (w) * static_cast<double> (0.5f / std::max (q, 0.05f));
    const double c = std::cos (w);
    const double a0 = 1.0 + alpha;
    section.b0 = static_cast<float> (alpha / a0);
    section.b1 = 0.0f;
    section.b2 = static_cast<float> (-alpha / a0);
    section.a1 = static_cast<float> (-2.0 * c / a0);
    section.a2 = static_cast<float> ((1.0 - alpha) / a0);
}
} // namespace zalmor::dsp
