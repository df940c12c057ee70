#include "dsp/Saturators.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
namespace
{
constexpr double kMinStep = 1.0e-5;

// log(cosh(x)) for x >= 0, accurate in double to its last bits so that differences between close
// arguments stay meaningful (log1p(2 sinh^2(x/2)) has no cancellation near 0).
double logCoshPrecise (double x) noexcept
{
    constexpr double ln2 = 0.6931471805599453;
    if (x >= 4.5)
    {
        // Deep in saturation, where high drive spends most samples: log1p(e) = e - e^2/2 to 1e-12 for
        // e = exp(-2x) <= 1.3e-4, and e itself needs only float accuracy.
        const double e = std::exp (-2.0f * static_cast<float> (x));
        return x - ln2 + e * (1.0 - 0.5 * e);
    }
    if (x >= 0.5)
        return std::log1p (std::exp (-2.0 * x)) + x - ln2;
    const double s = std::sinh (0.5 * x);
    return std::log1p (2.0 * s * s);
}

double hardClipAntiderivative (double x) noexcept
{
    const double a = std::abs (x);
    return a > 1.0 ? a - 0.5 : 0.5 * x * x;
}
} // namespace

float logCosh (float x) noexcept
{
    if (x >= 0.5f)
        return std::log1p (std::exp (-2.0f * x)) + x - 0.6931472f;
    const float u = x * x;
    return ((((u * 0.002186949f - 0.006746032f) * u + 0.022222223f) * u - 0.083333336f) * u + 0.5f) * u;
}

float AdaaTanh::process (float x) noexcept
{
    const double f = logCoshPrecise (std::abs (static_cast<double> (x)));
    const double dx = static_cast<double> (x) - static_cast<double> (xPrev);
    const float y = std::abs (dx) >= kMinStep ? static_cast<float> ((f - fPrev) / dx)
                                              : std::tanh ((xPrev + x) * 0.5f);
    xPrev = x;
    fPrev = f;
    return y;
}

void AdaaTanh::reset() noexcept
{
    xPrev = 0.0f;
    fPrev = 0.0;
}

float AsymAdaaTanh::process (float x, float biasValue, float asymValue) noexcept
{
    if (biasValue != bias || asymValue != asym)
    {
        bias = biasValue;
        asym = asymValue;
        kPos = 1.0f + asym;
        kNeg = 1.0f - 0.55f * asym;
        const float kb = bias >= 0.0f ? kPos : kNeg;
        offset = std::tanh (kb * bias) / kb;
    }

    const float v = x + bias;
    const double k = v >= 0.0f ? kPos : kNeg;
    const double f = logCoshPrecise (std::abs (k * static_cast<double> (v))) / (k * k);
    const double dv = static_cast<double> (v) - static_cast<double> (xPrev);

    float y;
    if (std::abs (dv) >= kMinStep)
    {
        y = static_cast<float> ((f - fPrev) / dv);
    }
    else
    {
        // Kept in float so that a constant input at the bias point gives exactly the stored offset back.
        const float m = (xPrev + v) * 0.5f;
        const float km = m >= 0.0f ? kPos : kNeg;
        y = std::tanh (km * m) / km;
    }
    xPrev = v;
    fPrev = f;
    return y - offset;
}

void AsymAdaaTanh::reset() noexcept
{
    xPrev = 0.0f;
    fPrev = 0.0;
}

float AdaaHardClip::process (float x) noexcept
{
    const double f = hardClipAntiderivative (static_cast<double> (x));
    const double dx = static_cast<double> (x) - static_cast<double> (xPrev);
    const float y = std::abs (dx) >= kMinStep ? static_cast<float> ((f - fPrev) / dx)
                                              : std::clamp ((xPrev + x) * 0.5f, -1.0f, 1.0f);
    xPrev = x;
    fPrev = f;
    return y;
}

void AdaaHardClip::reset() noexcept
{
    xPrev = 0.0f;
    fPrev = 0.0;
}
} // namespace zalmor::dsp
