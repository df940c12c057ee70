/*
 * Turns a corner or centre frequency, a Q or slope and a gain into the coefficients a Biquad runs
 * on. Each builder takes the clamped frequency's sine and cosine from angleFor, derives a
 * bandwidth term from the sine, and passes six raw coefficients to assign, which divides them by
 * a0. The trigonometry and sums run in double; only the stored results are rounded to float.
 */
#include "dsp/Biquad.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

struct Angle
{
    double w, sinW, cosW;
};

Angle angleFor (float sampleRate, float freq, float lowerLimit) noexcept
{
    // The cap keeps w below pi, where the sine and with it the bandwidth term would vanish: at 48
    // kHz, 30000 Hz becomes 23520 Hz.
    const float f = freq < lowerLimit ? lowerLimit : std::min (freq, 0.49f * sampleRate);
    const double w = kTwoPi * static_cast<double> (f) / static_cast<double> (sampleRate);
    return { w, std::sin (w), std::cos (w) };
}

// Q values are given to four digits; what is applied is 0.5 / Q as a float.
double alphaFor (const Angle& a, float q) noexcept
{
    const float halfOverQ = 0.5f / std::max (q, 0.05f);
    return a.sinW * static_cast<double> (halfOverQ);
}

// a1 and a2 keep their sign here because Biquad::process subtracts them.
void assign (Biquad& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    s.b0 = static_cast<float> (b0 / a0);
    s.b1 = static_cast<float> (b1 / a0);
    s.b2 = static_cast<float> (b2 / a0);
    s.a1 = static_cast<float> (a1 / a0);
    s.a2 = static_cast<float> (a2 / a0);
}
} // namespace

double shelfBeta (double sinW, double A, float slope) noexcept
{
    double radicand = A * ((A + 1.0 / A) * (1.0 / static_cast<double> (slope) - 1.0) + 2.0);
    // Slope 2 with A = 4 gives 4 * (4.25 * -0.5 + 2) = -0.5, so 2A = 8 is used. The negated test
    // also catches NaN.
    if (! (radicand > 0.0))
        radicand = 2.0 * A;
    return sinW * std::sqrt (radicand);
}

void makePeakBiquad (Biquad& section, float sampleRate, float freq, float q, float gainDb) noexcept
{
    if (! (sampleRate > 0.0f))
        return;
    const auto a = angleFor (sampleRate, freq, 10.0f);
    const double alpha = alphaFor (a, q);
    // A is the square root of the linear gain: at the centre the response is A * A, so 12 dB gives
    // A of about 1.995 and a gain of 3.98.
    const double A = std::pow (10.0, static_cast<double> (gainDb) * 0.025);
    assign (section,
            1.0 + alpha * A, -2.0 * a.cosW, 1.0 - alpha * A,
            1.0 + alpha / A, -2.0 * a.cosW, 1.0 - alpha / A);
}

void makeLowShelfBiquad (Biquad& section, float sampleRate, float freq, float gainDb, float slope) noexcept
{
    if (! (sampleRate > 0.0f))
        return;
    const auto a = angleFor (sampleRate, freq, 10.0f);
    const double A = std::pow (10.0, static_cast<double> (gainDb) * 0.025);
    const double beta = shelfBeta (a.sinW, A, slope);
    const double c = a.cosW;
    // The coefficient sums give a gain of A * A at DC and 1 at Nyquist.
    assign (section,
            A * ((A + 1.0) - (A - 1.0) * c + beta),
            2.0 * A * ((A - 1.0) - (A + 1.0) * c),
            A * ((A + 1.0) - (A - 1.0) * c - beta),
            (A + 1.0) + (A - 1.0) * c + beta,
            -2.0 * ((A - 1.0) + (A + 1.0) * c),
            (A + 1.0) + (A - 1.0) * c - beta);
}

void makeHighPassBiquad (Biquad& section, float sampleRate, float freq, float q) noexcept
{
    if (! (sampleRate > 0.0f))
        return;
    const auto a = angleFor (sampleRate, freq, 5.0f);
    const double alpha = alphaFor (a, q);
    const double c = a.cosW;
    // The numerator sums to zero, so DC is blocked, while Nyquist passes at unity.
    assign (section, (1.0 + c) * 0.5, -(1.0 + c), (1.0 + c) * 0.5, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void makeLowPassBiquad (Biquad& section, float sampleRate, float freq, float q) noexcept
{
    if (! (sampleRate > 0.0f))
        return;
    const auto a = angleFor (sampleRate, freq, 10.0f);
    const double alpha = alphaFor (a, q);
    const double c = a.cosW;
    // Mirror case: unity at DC, zero at Nyquist.
    assign (section, (1.0 - c) * 0.5, 1.0 - c, (1.0 - c) * 0.5, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}
} // namespace zalmor::dsp
