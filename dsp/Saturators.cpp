#include "dsp/Saturators.h"

#include "dsp/SaturatorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace zalmor::dsp
{
namespace
{
using namespace saturator_kernels::arithmetic;

// log1p(exp(-2x)) on [0, 4.5) as one polynomial per eighth of a unit, fitted at Chebyshev nodes when the
// library loads. The function is analytic within pi/2 of the real axis, so degree 8 on intervals of 1/8
// is accurate to about 1e-15 and smooth across the joints: the anti-derivative differences of neighbouring
// samples keep their precision at a third of the cost of exp and log1p in double, the pedals' hottest call.
class SoftplusTable
{
public:
    static constexpr int perUnit = kTablePerUnit;
    static constexpr double end = kTableEnd;
    static constexpr int numPieces = kTablePieces;
    static constexpr int degree = kTableDegree;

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

    // The coefficients of piece p, lowest power first.
    const double* piece (int p) const noexcept { return coefficients[p]; }

private:
    double coefficients[numPieces][degree + 1];
};

const SoftplusTable softplusTable;
} // namespace

const double* saturator_kernels::tableCoefficients() noexcept
{
    return softplusTable.piece (0);
}

namespace
{
// The deep-saturation term e (1 - e / 2) with e = exp(-2x) of x rounded to float and e rounded to float
// again, as the float library exp gives it (it differs in about one sample in 2000, by one float step). The
// exponential is our own so that the vector form gives the same values lane by lane: only additions,
// multiplications and bit operations, y = n ln2 + r with |r| <= ln2 / 2, a Taylor polynomial of degree 12 in
// r (4e-16 relative), 2^n put into the exponent. Arguments below -200 give exp(-200), zero as a float.
inline double deepTerm (double x) noexcept
{
    double y = static_cast<double> (-2.0f * static_cast<float> (x));
    if (! (y == y))
        return y;
    y = y < kExpLowest ? kExpLowest : y;
    // The rounded n sits in the low bits of the shifted value, as a two's-complement offset.
    const double shifted = y * kLog2e + kExpRound;
    const double n = shifted - kExpRound;
    const double r = (y - n * kLn2High) - n * kLn2Low;
    double p = kExpTaylor[0];
    for (int k = 1; k <= kExpDegree; ++k)
        p = p * r + kExpTaylor[k];
    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    bits = (bits + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof scale);
    const auto e = static_cast<double> (static_cast<float> (p * scale));
    return e * (1.0 - 0.5 * e);
}

// log(cosh(x)) for x >= 0 in double, accurate to about 1e-15 absolute, so that differences between close
// arguments stay meaningful.
double logCoshPrecise (double x) noexcept
{
    // Written so that NaN takes the branch without the table index.
    if (x < SoftplusTable::end)
        return x - kLn2 + softplusTable (x);
    // Deep in saturation, where high drive spends most samples: log1p(e) = e - e^2/2 to 1e-12 for
    // e = exp(-2x) <= 1.3e-4, and e itself needs only float accuracy.
    return x - kLn2 + deepTerm (x);
}

#if defined(__SSE2__)
// The table's Horner for two values, the pieces' coefficients loaded per lane.
inline __m128d tablePair (__m128d x) noexcept
{
    using Table = SoftplusTable;
    const __m128d scaled = _mm_mul_pd (x, _mm_set1_pd (static_cast<double> (Table::perUnit)));
    const __m128i pieces = _mm_cvttpd_epi32 (_mm_min_pd (scaled, _mm_set1_pd (static_cast<double> (Table::numPieces - 1))));
    const __m128d t = _mm_sub_pd (_mm_mul_pd (_mm_sub_pd (scaled, _mm_cvtepi32_pd (pieces)), _mm_set1_pd (2.0)),
                                  _mm_set1_pd (1.0));
    const double* c0 = softplusTable.piece (_mm_cvtsi128_si32 (pieces));
    const double* c1 = softplusTable.piece (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (pieces, 1)));
    __m128d y = _mm_loadh_pd (_mm_load_sd (c0 + Table::degree), c1 + Table::degree);
    for (int k = Table::degree - 1; k >= 0; --k)
        y = _mm_add_pd (_mm_mul_pd (y, t), _mm_loadh_pd (_mm_load_sd (c0 + k), c1 + k));
    return _mm_add_pd (_mm_sub_pd (x, _mm_set1_pd (kLn2)), y);
}

// deepTerm for two values (not NaN).
inline __m128d deepPair (__m128d x) noexcept
{
    const __m128d y = _mm_max_pd (_mm_cvtps_pd (_mm_mul_ps (_mm_cvtpd_ps (x), _mm_set1_ps (-2.0f))),
                                  _mm_set1_pd (kExpLowest));
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (y, _mm_set1_pd (kLog2e)), _mm_set1_pd (kExpRound));
    const __m128d n = _mm_sub_pd (shifted, _mm_set1_pd (kExpRound));
    const __m128d r = _mm_sub_pd (_mm_sub_pd (y, _mm_mul_pd (n, _mm_set1_pd (kLn2High))), _mm_mul_pd (n, _mm_set1_pd (kLn2Low)));
    __m128d p = _mm_set1_pd (kExpTaylor[0]);
    for (int k = 1; k <= kExpDegree; ++k)
        p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (kExpTaylor[k]));
    const __m128d scale = _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted), _mm_set1_epi64x (1023)), 52));
    const __m128d e = _mm_cvtps_pd (_mm_cvtpd_ps (_mm_mul_pd (p, scale)));
    return _mm_add_pd (_mm_sub_pd (x, _mm_set1_pd (kLn2)),
                       _mm_mul_pd (e, _mm_sub_pd (_mm_set1_pd (1.0), _mm_mul_pd (_mm_set1_pd (0.5), e))));
}
#endif

// logCoshPrecise over a run of n values, two at a time with the same operations in the same order as the
// scalar form (so the same results): the table or the deep-saturation branch, or both and the choice per
// lane where a pair needs both; a pair with a NaN takes the scalar form.
void logCoshRun (const double* a, double* f, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d end = _mm_set1_pd (SoftplusTable::end);
    for (; i + 2 <= n; i += 2)
    {
        const __m128d x = _mm_loadu_pd (a + i);
        if (_mm_movemask_pd (_mm_cmpunord_pd (x, x)) != 0)
        {
            f[i] = logCoshPrecise (a[i]);
            f[i + 1] = logCoshPrecise (a[i + 1]);
            continue;
        }
        const __m128d inTable = _mm_cmplt_pd (x, end);
        const int tableLanes = _mm_movemask_pd (inTable);
        if (tableLanes == 3)
            _mm_storeu_pd (f + i, tablePair (x));
        else if (tableLanes == 0)
            _mm_storeu_pd (f + i, deepPair (x));
        else
            _mm_storeu_pd (f + i, _mm_or_pd (_mm_and_pd (inTable, tablePair (x)), _mm_andnot_pd (inTable, deepPair (x))));
    }
#endif
    for (; i < n; ++i)
        f[i] = logCoshPrecise (a[i]);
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

// The block forms' differencing: the quotients of a whole run first (independent of each other, so they run
// as vector divisions), then the choice between quotient and midpoint sample by sample. f[-1] and v[-1] are
// the previous run's last values. Inputs whose step is too small get a meaningless quotient, replaced below.
template <typename Midpoint>
inline void differenceRun (const double* f, const float* v, int m, double& fPrev, float& vPrev, float offset,
                           Midpoint midpoint, float* out) noexcept
{
    double q[kRun], dv[kRun];
    dv[0] = static_cast<double> (v[0]) - static_cast<double> (vPrev);
    q[0] = (f[0] - fPrev) / dv[0];
    for (int i = 1; i < m; ++i)
    {
        dv[i] = static_cast<double> (v[i]) - static_cast<double> (v[i - 1]);
        q[i] = (f[i] - f[i - 1]) / dv[i];
    }
    // A run of equal inputs (a constant or silent input) asks for the same midpoint again and again.
    float lastMidpoint = std::numeric_limits<float>::quiet_NaN(), lastValue = 0.0f;
    const auto one = [&] (int i)
    {
        float y;
        if (std::abs (dv[i]) >= kMinStep)
            y = static_cast<float> (q[i]);
        else
        {
            const float previous = i > 0 ? v[i - 1] : vPrev;
            const float key = (previous + v[i]) * 0.5f;
            if (! (key == lastMidpoint) || key == 0.0f) // a zero keeps its own sign
            {
                lastMidpoint = key;
                lastValue = midpoint (previous, v[i]);
            }
            y = lastValue;
        }
        out[i] = y - offset;
    };
    int i = 0;
#if defined(__SSE2__)
    // Pairs whose steps are both large enough: the quotients rounded to float, as the scalar form does.
    const __m128d minStep = _mm_set1_pd (kMinStep);
    const __m128d magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const __m128 offsets = _mm_set1_ps (offset);
    for (; i + 2 <= m; i += 2)
    {
        const __m128d steps = _mm_and_pd (_mm_loadu_pd (dv + i), magnitude);
        const int large = _mm_movemask_pd (_mm_cmpge_pd (steps, minStep));
        if (large == 3)
        {
            _mm_storel_pi (reinterpret_cast<__m64*> (out + i), _mm_sub_ps (_mm_cvtpd_ps (_mm_loadu_pd (q + i)), offsets));
            continue;
        }
        // Both steps small (silence and slow tails): both midpoints at once where neither needs the library.
        if (large == 0 && _mm_movemask_pd (_mm_cmplt_pd (steps, minStep)) == 3)
        {
            const float previous = i > 0 ? v[i - 1] : vPrev;
            const __m128 keys = _mm_mul_ps (_mm_add_ps (_mm_setr_ps (previous, v[i], 0.0f, 0.0f),
                                                        _mm_setr_ps (v[i], v[i + 1], 0.0f, 0.0f)),
                                            _mm_set1_ps (0.5f));
            // A constant input repeats the last midpoint, as the scalar form's memory of it gives.
            alignas (16) float k[4];
            _mm_store_ps (k, keys);
            if (k[0] == lastMidpoint && k[1] == lastMidpoint && lastMidpoint != 0.0f)
            {
                out[i] = lastValue - offset;
                out[i + 1] = lastValue - offset;
                continue;
            }
            __m128 y;
            if (midpoint.linear (keys, y))
            {
                _mm_storel_pi (reinterpret_cast<__m64*> (out + i), _mm_sub_ps (y, offsets));
                continue;
            }
        }
        one (i);
        one (i + 1);
    }
#endif
    for (; i < m; ++i)
        one (i);
    fPrev = f[m - 1];
    vPrev = v[m - 1];
}

// The library's float tanh, whose value below 2^-25 is its argument (sign and zero included): decaying
// tails and silence take the midpoint form on every sample, and need no call there.
//
// Up to ln2 / 4 the library computes expm1(-2|x|) without argument reduction and tanh = -t / (t + 2); that
// branch is written out here with its operations (glibc's float tanh and expm1, from fdlibm), which gives
// its values and spares the call in slow tails.
inline float floatTanh (float x) noexcept
{
    const float a = std::abs (x);
    if (a < kTanhIsArgument)
        return x;
    if (! (a <= kTanhUnreduced))
        return std::tanh (x);
    const float r = -2.0f * a;
    const float hfx = 0.5f * r;
    const float hxs = r * hfx;
    const float r1 = 1.0f + hxs * (kExpm1Series[4] + hxs * (kExpm1Series[3] + hxs * (kExpm1Series[2] + hxs * (kExpm1Series[1] + hxs * kExpm1Series[0]))));
    const float t = 3.0f - r1 * hfx;
    const float e = hxs * ((r1 - t) / (6.0f - r * t));
    const float em1 = r - (r * e - hxs);
    return std::copysign (-em1 / (em1 + 2.0f), x);
}

// Each midpoint form, and where SSE2 is there the same form for two midpoints at once (lanes 0 and 1) when
// it needs no library call, with the scalar form's operations: linear() returns false when a lane needs
// the library's tanh (or is not finite), and the caller then takes the scalar form.
struct TanhMidpoint
{
    float operator() (float a, float b) const noexcept { return floatTanh ((a + b) * 0.5f); }
#if defined(__SSE2__)
    bool linear (__m128 m, __m128& y) const noexcept
    {
        const __m128 magnitude = _mm_and_ps (m, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        if ((_mm_movemask_ps (_mm_cmplt_ps (magnitude, _mm_set1_ps (kTanhIsArgument))) & 3) != 3)
            return false;
        y = m;
        return true;
    }
#endif
};

struct ClipMidpoint
{
    float operator() (float a, float b) const noexcept { return std::clamp ((a + b) * 0.5f, -1.0f, 1.0f); }
#if defined(__SSE2__)
    bool linear (__m128 m, __m128& y) const noexcept
    {
        if ((_mm_movemask_ps (_mm_cmpord_ps (m, m)) & 3) != 3)
            return false;
        y = _mm_max_ps (_mm_min_ps (m, _mm_set1_ps (1.0f)), _mm_set1_ps (-1.0f));
        return true;
    }
#endif
};

constexpr TanhMidpoint tanhMidpoint;
constexpr ClipMidpoint clipMidpoint;

void baselineTanh (float* x, int n, float& xPrev, double& fPrev) noexcept;
void baselineAsym (float* x, int n, float bias, float kPos, float kNeg, float offset, float& xPrev, double& fPrev) noexcept;
void baselineClip (float* x, int n, float& xPrev, double& fPrev) noexcept;

constexpr saturator_kernels::Kernels baselineKernels { baselineTanh, baselineAsym, baselineClip, "baseline" };

const saturator_kernels::Kernels& pickKernels() noexcept
{
    const char* forced = std::getenv ("ZALMOR_BASELINE_KERNELS");
    if (forced != nullptr && forced[0] == '1')
        return baselineKernels;
    if (const auto* widest = saturator_kernels::avx512())
        return *widest;
    const auto* fast = saturator_kernels::avx2();
    return fast != nullptr ? *fast : baselineKernels;
}
} // namespace

namespace saturator_kernels
{
const Kernels& baseline() noexcept
{
    return baselineKernels;
}

const Kernels* avx2() noexcept
{
#if defined(ZALMOR_HAVE_AVX2_SATURATORS)
    static const bool usable = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return usable ? &avx2Kernels() : nullptr;
#else
    return nullptr;
#endif
}

const Kernels* avx512() noexcept
{
#if defined(ZALMOR_HAVE_AVX512_SATURATORS)
    // CPUs whose every core slows its clock under 512-bit arithmetic (Intel's before Ice Lake) would make
    // the rest of the chain slower; they lack VBMI2, which the later ones and AMD's have, and keep AVX2.
    static const bool usable = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
                               && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512vbmi2")
                               && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return usable ? &avx512Kernels() : nullptr;
#else
    return nullptr;
#endif
}

const Kernels& active() noexcept
{
    static const Kernels& kernels = pickKernels();
    return kernels;
}
} // namespace saturator_kernels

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
    saturator_kernels::active().tanh (x, n, xPrev, fPrev);
}

namespace
{
void baselineTanh (float* x, int n, float& xPrev, double& fPrev) noexcept
{
    double f[kRun];
    float v[kRun];
    for (int start = 0; start < n; start += kRun)
    {
        const int m = std::min (kRun, n - start);
        float* run = x + start;
        double a[kRun];
        for (int i = 0; i < m; ++i)
        {
            v[i] = run[i];
            a[i] = std::abs (static_cast<double> (v[i]));
        }
        logCoshRun (a, f, m);
        differenceRun (f, v, m, fPrev, xPrev, 0.0f, tanhMidpoint, run);
    }
}
} // namespace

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
        return floatTanh (km * m) / km;
    }
#if defined(__SSE2__)
    bool linear (__m128 m, __m128& y) const noexcept
    {
        const __m128 positive = _mm_cmpge_ps (m, _mm_setzero_ps());
        const __m128 km = _mm_or_ps (_mm_and_ps (positive, _mm_set1_ps (kPos)), _mm_andnot_ps (positive, _mm_set1_ps (kNeg)));
        const __m128 t = _mm_mul_ps (km, m);
        const __m128 magnitude = _mm_and_ps (t, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        if ((_mm_movemask_ps (_mm_cmplt_ps (magnitude, _mm_set1_ps (kTanhIsArgument))) & 3) != 3)
            return false;
        y = _mm_div_ps (t, km);
        return true;
    }
#endif
};

inline double asymAntiderivative (float v, float kPos, float kNeg) noexcept
{
    const double k = v >= 0.0f ? kPos : kNeg;
    return logCoshPrecise (std::abs (k * static_cast<double> (v))) / (k * k);
}
} // namespace

void AsymAdaaTanh::configure (float biasValue, float asymValue) noexcept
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
}

float AsymAdaaTanh::process (float x, float biasValue, float asymValue) noexcept
{
    configure (biasValue, asymValue);

    const float v = x + bias;
    const double f = asymAntiderivative (v, kPos, kNeg);
    const float y = meanSlope (f, fPrev, v, xPrev, AsymMidpoint { kPos, kNeg });
    xPrev = v;
    fPrev = f;
    return y - offset;
}

void AsymAdaaTanh::process (float* x, int n, float biasValue, float asymValue) noexcept
{
    configure (biasValue, asymValue);
    saturator_kernels::active().asym (x, n, bias, kPos, kNeg, offset, xPrev, fPrev);
}

namespace
{
void baselineAsym (float* x, int n, float bias, float kPos, float kNeg, float offset, float& xPrev, double& fPrev) noexcept
{
    const AsymMidpoint midpoint { kPos, kNeg };
    float v[kRun];
    double f[kRun];
    for (int start = 0; start < n; start += kRun)
    {
        const int m = std::min (kRun, n - start);
        float* run = x + start;
        double k2[kRun], a[kRun];
        for (int i = 0; i < m; ++i)
        {
            v[i] = run[i] + bias;
            const double k = v[i] >= 0.0f ? kPos : kNeg;
            a[i] = std::abs (k * static_cast<double> (v[i]));
            k2[i] = k * k;
        }
        logCoshRun (a, f, m);
        for (int i = 0; i < m; ++i)
            f[i] /= k2[i];
        differenceRun (f, v, m, fPrev, xPrev, offset, midpoint, run);
    }
}
} // namespace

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
    saturator_kernels::active().clip (x, n, xPrev, fPrev);
}

namespace
{
void baselineClip (float* x, int n, float& xPrev, double& fPrev) noexcept
{
    double f[kRun];
    float v[kRun];
    for (int start = 0; start < n; start += kRun)
    {
        const int m = std::min (kRun, n - start);
        float* run = x + start;
        for (int i = 0; i < m; ++i)
        {
            v[i] = run[i];
            f[i] = hardClipAntiderivative (static_cast<double> (v[i]));
        }
        differenceRun (f, v, m, fPrev, xPrev, 0.0f, clipMidpoint, run);
    }
}
} // namespace

void AdaaHardClip::reset() noexcept
{
    xPrev = 0.0f;
    fPrev = 0.0;
}
} // namespace zalmor::dsp
