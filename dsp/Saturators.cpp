#include "dsp/Saturators.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
namespace
{
constexpr double kMinStep = 1.0e-5;

constexpr double kLn2 = 0.6931471805599453;

// log1p(exp(-2x)) on [0, 4.5) as one polynomial per eighth of a unit, fitted at Chebyshev nodes when the
// library loads. The function is analytic within pi/2 of the real axis, so degree 8 on intervals of 1/8
// is accurate to about 1e-15 and smooth across the joints: the anti-derivative differences of neighbouring
// samples keep their precision at a third of the cost of exp and log1p in double, the pedals' hottest call.
class SoftplusTable
{
public:
    static constexpr int perUnit = 8;
    static constexpr double end = 4.5;
    static constexpr int numPieces = 36; // end * perUnit
    static constexpr int degree = 8;

    SoftplusTable()
    {
        constexpr int nodes = degree + 1;
        constexpr double pi = 3.14159265358979323846;
        constexpr double halfWidth = 0.5 / perUnit;
        for (int piece = 0; piece < numPieces; ++piece)
        {
            const double centre = (piece + 0.5) / perUnit;
            // Chebyshev coefficients of the function in t = (x - centre) / halfWidth on [-1, 1]...
            double cheb[nodes] {};
            for (int j = 0; j < nodes; ++j)
            {
                const double theta = pi * (j + 0.5) / nodes;
                const double x = centre + halfWidth * std::cos (theta);
                const double f = std::log1p (std::exp (-2.0 * x));
                for (int k = 0; k < nodes; ++k)
                    cheb[k] += 2.0 / nodes * f * std::cos (k * theta);
            }
            cheb[0] *= 0.5;
            // ...turned into powers of t (T_k = 2 t T_(k-1) - T_(k-2)).
            double tPrev[nodes] {}, tCur[nodes] {}, tNext[nodes] {};
            double* power = coefficients[piece];
            std::fill (power, power + nodes, 0.0);
            tPrev[0] = 1.0;
            tCur[1] = 1.0;
            power[0] += cheb[0];
            power[1] += cheb[1];
            for (int k = 2; k < nodes; ++k)
            {
                for (int m = 0; m < nodes; ++m)
                    tNext[m] = (m > 0 ? 2.0 * tCur[m - 1] : 0.0) - tPrev[m];
                for (int m = 0; m < nodes; ++m)
                {
                    power[m] += cheb[k] * tNext[m];
                    tPrev[m] = tCur[m];
                    tCur[m] = tNext[m];
                }
            }
        }
    }

    // x in [0, end).
    double operator() (double x) const noexcept
    {
        const int piece = std::min (static_cast<int> (x * perUnit), numPieces - 1);
        const double t = (x * perUnit - piece) * 2.0 - 1.0;
        const double* c = coefficients[piece];
        double y = c[degree];
        for (int k = degree - 1; k >= 0; --k)
            y = y * t + c[k];
        return y;
    }

private:
    double coefficients[numPieces][degree + 1];
};

const SoftplusTable softplusTable;

// log(cosh(x)) for x >= 0 in double, accurate to about 1e-15 absolute, so that differences between close
// arguments stay meaningful.
double logCoshPrecise (double x) noexcept
{
    // Written so that NaN takes the branch without the table index.
    if (x < SoftplusTable::end)
        return x - kLn2 + softplusTable (x);
    // Deep in saturation, where high drive spends most samples: log1p(e) = e - e^2/2 to 1e-12 for
    // e = exp(-2x) <= 1.3e-4, and e itself needs only float accuracy.
    const double e = std::exp (-2.0f * static_cast<float> (x));
    return x - kLn2 + e * (1.0 - 0.5 * e);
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

namespace
{
// Samples per run of the block forms: the anti-derivatives of one run are evaluated, then differenced.
constexpr int kRun = 64;

// The mean slope between the previous and the current input, or the curve at their midpoint when they
// are too close for the difference to mean anything.
template <typename Midpoint>
inline float meanSlope (double f, double fPrev, float x, float xPrev, Midpoint midpoint) noexcept
{
    const double dx = static_cast<double> (x) - static_cast<double> (xPrev);
    return std::abs (dx) >= kMinStep ? static_cast<float> ((f - fPrev) / dx) : midpoint (xPrev, x);
}

inline float tanhMidpoint (float a, float b) noexcept { return std::tanh ((a + b) * 0.5f); }

inline float clipMidpoint (float a, float b) noexcept { return std::clamp ((a + b) * 0.5f, -1.0f, 1.0f); }
} // namespace

float AdaaTanh::process (float x) noexcept
{
    const double f = logCoshPrecise (std::abs (static_cast<double> (x)));
    const float y = meanSlope (f, fPrev, x, xPrev, tanhMidpoint);
    xPrev = x;
    fPrev = f;
    return y;
}

void AdaaTanh::process (float* x, int n) noexcept
{
    double f[kRun];
    for (int start = 0; start < n; start += kRun)
    {
        const int m = std::min (kRun, n - start);
        float* v = x + start;
        for (int i = 0; i < m; ++i)
            f[i] = logCoshPrecise (std::abs (static_cast<double> (v[i])));
        for (int i = 0; i < m; ++i)
        {
            const float xi = v[i];
            v[i] = meanSlope (f[i], fPrev, xi, xPrev, tanhMidpoint);
            xPrev = xi;
            fPrev = f[i];
        }
    }
}

void AdaaTanh::reset() noexcept
{
    xPrev = 0.0f;
    fPrev = 0.0;
}

namespace
{
// Kept in float so that a constant input at the bias point gives exactly the stored offset back.
struct AsymMidpoint
{
    float kPos, kNeg;
    float operator() (float a, float b) const noexcept
    {
        const float m = (a + b) * 0.5f;
        const float km = m >= 0.0f ? kPos : kNeg;
        return std::tanh (km * m) / km;
    }
};

inline double asymAntiderivative (float v, float kPos, float kNeg) noexcept
{
    const double k = v >= 0.0f ? kPos : kNeg;
    return logCoshPrecise (std::abs (k * static_cast<double> (v))) / (k * k);
}
} // namespace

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
    const double f = asymAntiderivative (v, kPos, kNeg);
    const float y = meanSlope (f, fPrev, v, xPrev, AsymMidpoint { kPos, kNeg });
    xPrev = v;
    fPrev = f;
    return y - offset;
}

void AsymAdaaTanh::process (float* x, int n, float biasValue, float asymValue) noexcept
{
    if (n < 1)
        return;
    // The configuration test of the first sample; the others would find it unchanged.
    x[0] = process (x[0], biasValue, asymValue);
    const AsymMidpoint midpoint { kPos, kNeg };
    float v[kRun];
    double f[kRun];
    for (int start = 1; start < n; start += kRun)
    {
        const int m = std::min (kRun, n - start);
        float* run = x + start;
        for (int i = 0; i < m; ++i)
        {
            v[i] = run[i] + bias;
            f[i] = asymAntiderivative (v[i], kPos, kNeg);
        }
        for (int i = 0; i < m; ++i)
        {
            run[i] = meanSlope (f[i], fPrev, v[i], xPrev, midpoint) - offset;
            xPrev = v[i];
            fPrev = f[i];
        }
    }
}

void AsymAdaaTanh::reset() noexcept
{
    xPrev = 0.0f;
    fPrev = 0.0;
}

float AdaaHardClip::process (float x) noexcept
{
    const double f = hardClipAntiderivative (static_cast<double> (x));
    const float y = meanSlope (f, fPrev, x, xPrev, clipMidpoint);
    xPrev = x;
    fPrev = f;
    return y;
}

void AdaaHardClip::process (float* x, int n) noexcept
{
    double f[kRun];
    for (int start = 0; start < n; start += kRun)
    {
        const int m = std::min (kRun, n - start);
        float* v = x + start;
        for (int i = 0; i < m; ++i)
            f[i] = hardClipAntiderivative (static_cast<double> (v[i]));
        for (int i = 0; i < m; ++i)
        {
            const float xi = v[i];
            v[i] = meanSlope (f[i], fPrev, xi, xPrev, clipMidpoint);
            xPrev = xi;
            fPrev = f[i];
        }
    }
}

void AdaaHardClip::reset() noexcept
{
    xPrev = 0.0f;
    fPrev = 0.0;
}
} // namespace zalmor::dsp
