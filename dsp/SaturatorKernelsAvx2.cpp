// The saturators' block arithmetic for CPUs with AVX2 and FMA, four samples per step and no branch per
// sample: built with -mavx2 -mfma -ffp-contract=off and chosen at run time (SaturatorKernels.h).
//
// Every lane takes the baseline's operations (its table, its exponential, no fused multiply-adds, the
// library's float tanh at the close-input midpoints), so the samples are the baseline's to the bit: the
// pedal circuits and the amplifier after the clippers turn any change of rounding into audible
// differences. The table's coefficients are loaded two at a time per lane and transposed, cheaper than
// gathers; the tanh is glibc's (fdlibm's) float tanh and expm1 written out for four lanes, every branch
// computed and chosen per lane, so that slow tails and silence need no library call per sample.
#include "dsp/SaturatorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <immintrin.h>

namespace zalmor::dsp::saturator_kernels
{
namespace
{
using namespace arithmetic;

inline __m256d absolute (__m256d x) noexcept
{
    return _mm256_andnot_pd (_mm256_set1_pd (-0.0), x);
}

// The table's piece and Horner for four values: coefficients k and k + 1 of the four pieces, loaded as
// pairs and transposed.
inline __m256d tablePart (__m256d x, const double* table) noexcept
{
    const __m256d scaled = _mm256_mul_pd (x, _mm256_set1_pd (static_cast<double> (kTablePerUnit)));
    const __m128i pieces =
        _mm256_cvttpd_epi32 (_mm256_min_pd (scaled, _mm256_set1_pd (static_cast<double> (kTablePieces - 1))));
    const __m256d t =
        _mm256_sub_pd (_mm256_mul_pd (_mm256_sub_pd (scaled, _mm256_cvtepi32_pd (pieces)), _mm256_set1_pd (2.0)),
                       _mm256_set1_pd (1.0));
    constexpr int stride = kTableDegree + 1;
    const int first = _mm_cvtsi128_si32 (pieces);
    __m256d y;
    // Four neighbouring samples mostly share a piece (slow signals, tails, silence): its coefficients once.
    if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (pieces, _mm_shuffle_epi32 (pieces, 0))) == 0xffff)
    {
        const double* c = table + first * stride;
        y = _mm256_broadcast_sd (c + kTableDegree);
        for (int k = kTableDegree - 1; k >= 0; --k)
            y = _mm256_add_pd (_mm256_mul_pd (y, t), _mm256_broadcast_sd (c + k));
        return _mm256_add_pd (_mm256_sub_pd (x, _mm256_set1_pd (kLn2)), y);
    }
    // The rows' offsets as 64-bit integers, taken out of the vector without a trip through memory.
    const __m256i rows = _mm256_cvtepi32_epi64 (_mm_mullo_epi32 (pieces, _mm_set1_epi32 (stride)));
    const __m128i rowsLow = _mm256_castsi256_si128 (rows), rowsHigh = _mm256_extracti128_si256 (rows, 1);
    const double* r0 = table + _mm_cvtsi128_si64 (rowsLow);
    const double* r1 = table + _mm_extract_epi64 (rowsLow, 1);
    const double* r2 = table + _mm_cvtsi128_si64 (rowsHigh);
    const double* r3 = table + _mm_extract_epi64 (rowsHigh, 1);
    y = _mm256_set_pd (r3[kTableDegree], r2[kTableDegree], r1[kTableDegree], r0[kTableDegree]);
    static_assert (kTableDegree % 2 == 0);
    for (int k = kTableDegree - 2; k >= 0; k -= 2)
    {
        const __m256d even =
            _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (r0 + k)), _mm_loadu_pd (r2 + k), 1);
        const __m256d odd =
            _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (r1 + k)), _mm_loadu_pd (r3 + k), 1);
        y = _mm256_add_pd (_mm256_mul_pd (y, t), _mm256_unpackhi_pd (even, odd));
        y = _mm256_add_pd (_mm256_mul_pd (y, t), _mm256_unpacklo_pd (even, odd));
    }
    return _mm256_add_pd (_mm256_sub_pd (x, _mm256_set1_pd (kLn2)), y);
}

// The deep-saturation branch for four values (a NaN gives NaN through x).
inline __m256d deepPart (__m256d x) noexcept
{
    const __m256d y = _mm256_max_pd (_mm256_cvtps_pd (_mm_mul_ps (_mm256_cvtpd_ps (x), _mm_set1_ps (-2.0f))),
                                     _mm256_set1_pd (kExpLowest));
    const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (y, _mm256_set1_pd (kLog2e)), _mm256_set1_pd (kExpRound));
    const __m256d n = _mm256_sub_pd (shifted, _mm256_set1_pd (kExpRound));
    const __m256d r = _mm256_sub_pd (_mm256_sub_pd (y, _mm256_mul_pd (n, _mm256_set1_pd (kLn2High))),
                                     _mm256_mul_pd (n, _mm256_set1_pd (kLn2Low)));
    __m256d p = _mm256_set1_pd (kExpTaylor[0]);
    for (int k = 1; k <= kExpDegree; ++k)
        p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (kExpTaylor[k]));
    const __m256i bits =
        _mm256_slli_epi64 (_mm256_add_epi64 (_mm256_castpd_si256 (shifted), _mm256_set1_epi64x (1023)), 52);
    const __m256d e = _mm256_cvtps_pd (_mm256_cvtpd_ps (_mm256_mul_pd (p, _mm256_castsi256_pd (bits))));
    return _mm256_add_pd (
        _mm256_sub_pd (x, _mm256_set1_pd (kLn2)),
        _mm256_mul_pd (e, _mm256_sub_pd (_mm256_set1_pd (1.0), _mm256_mul_pd (_mm256_set1_pd (0.5), e))));
}

// log(cosh(a)) for a >= 0: the table below kTableEnd, the deep-saturation branch above (and for NaN).
inline __m256d logCosh (__m256d a, const double* table) noexcept
{
    const __m256d inTable = _mm256_cmp_pd (a, _mm256_set1_pd (kTableEnd), _CMP_LT_OQ);
    const int lanes = _mm256_movemask_pd (inTable);
    if (lanes == 0xf)
        return tablePart (a, table);
    if (lanes == 0)
        return deepPart (a);
    return _mm256_blendv_pd (deepPart (a), tablePart (a, table), inTable);
}

// Lanes below 2^-25, where the baseline takes the argument for its tanh (zeros with their sign).
inline __m128 tinyOf (__m128 x) noexcept
{
    return _mm_cmplt_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), x), _mm_set1_ps (kTanhIsArgument));
}

// The scaled series of the library's expm1f in hxs = r^2 / 2 (r1 = 1 + hxs * this).
inline __m128 expm1Series (__m128 hxs) noexcept
{
    __m128 q = _mm_set1_ps (kExpm1Series[0]);
    for (int k = 1; k < 5; ++k)
        q = _mm_add_ps (_mm_set1_ps (kExpm1Series[k]), _mm_mul_ps (hxs, q));
    return q;
}

// The library's float tanh (glibc's, from fdlibm) for four floats, with its operations lane by lane.
inline __m128 libraryTanh (__m128 x) noexcept
{
    const __m128i bits = _mm_castps_si128 (x);
    const __m128i magnitudeBits = _mm_and_si128 (bits, _mm_set1_epi32 (0x7fffffff));
    const __m128 ax = _mm_castsi128_ps (magnitudeBits);
    const __m128 one = _mm_set1_ps (1.0f);
    // Up to ln2 / 4 (slow tails, quiet passages) expm1 needs no reduction: only that branch.
    if (_mm_movemask_epi8 (_mm_cmpgt_epi32 (magnitudeBits, _mm_castps_si128 (_mm_set1_ps (kTanhUnreduced)))) == 0)
    {
        const __m128 r = _mm_mul_ps (_mm_set1_ps (-2.0f), ax);
        const __m128 hfx = _mm_mul_ps (_mm_set1_ps (0.5f), r);
        const __m128 hxs = _mm_mul_ps (r, hfx);
        const __m128 r1 = _mm_add_ps (one, _mm_mul_ps (hxs, expm1Series (hxs)));
        const __m128 t = _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (r1, hfx));
        const __m128 e =
            _mm_mul_ps (hxs, _mm_div_ps (_mm_sub_ps (r1, t), _mm_sub_ps (_mm_set1_ps (6.0f), _mm_mul_ps (r, t))));
        __m128 em1 = _mm_sub_ps (r, _mm_sub_ps (_mm_mul_ps (r, e), hxs));
        em1 = _mm_blendv_ps (
            em1, r, _mm_castsi128_ps (_mm_cmpgt_epi32 (_mm_set1_epi32 (0x33000000 - 0x00800000), magnitudeBits)));
        __m128 z = _mm_div_ps (_mm_sub_ps (_mm_setzero_ps(), em1), _mm_add_ps (em1, _mm_set1_ps (2.0f)));
        z = _mm_or_ps (z, _mm_and_ps (x, _mm_set1_ps (-0.0f)));
        return _mm_blendv_ps (z, _mm_mul_ps (x, _mm_add_ps (one, x)),
                              _mm_castsi128_ps (_mm_cmpgt_epi32 (_mm_set1_epi32 (0x24000000), magnitudeBits)));
    }
    const __m128 atLeastOne = _mm_cmpge_ps (ax, one);
    const __m128 twice = _mm_mul_ps (_mm_set1_ps (2.0f), ax);
    // expm1f(y) for y = 2|x| from 1 on, -2|x| below.
    const __m128 y = _mm_blendv_ps (_mm_sub_ps (_mm_setzero_ps(), twice), twice, atLeastOne);
    const __m128i hy = _mm_and_si128 (_mm_castps_si128 (y), _mm_set1_epi32 (0x7fffffff));
    const __m128 negative = _mm_cmplt_ps (y, _mm_setzero_ps());
    // The reduction y = k ln2 + r: none up to ln2 / 2, k = +-1 up to 1.5 ln2, rounded beyond.
    const __m128i noReduction = _mm_cmpgt_epi32 (_mm_set1_epi32 (0x3eb17218 + 1), hy);
    const __m128i unitReduction = _mm_cmpgt_epi32 (_mm_set1_epi32 (0x3F851592), hy);
    const __m128i rounded =
        _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (1.4426950216e+00f), y),
                                      _mm_blendv_ps (_mm_set1_ps (0.5f), _mm_set1_ps (-0.5f), negative)));
    const __m128i unit = _mm_blendv_epi8 (_mm_set1_epi32 (1), _mm_set1_epi32 (-1), _mm_castps_si128 (negative));
    const __m128i k = _mm_andnot_si128 (noReduction, _mm_blendv_epi8 (rounded, unit, unitReduction));
    const __m128 kf = _mm_cvtepi32_ps (k);
    const __m128 hi = _mm_sub_ps (y, _mm_mul_ps (kf, _mm_set1_ps (6.9313812256e-01f)));
    const __m128 lo = _mm_mul_ps (kf, _mm_set1_ps (9.0580006145e-06f));
    const __m128 r = _mm_sub_ps (hi, lo);
    const __m128 c = _mm_sub_ps (_mm_sub_ps (hi, r), lo);
    const __m128 hfx = _mm_mul_ps (_mm_set1_ps (0.5f), r);
    const __m128 hxs = _mm_mul_ps (r, hfx);
    const __m128 r1 = _mm_add_ps (one, _mm_mul_ps (hxs, expm1Series (hxs)));
    const __m128 t = _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (r1, hfx));
    __m128 e = _mm_mul_ps (hxs, _mm_div_ps (_mm_sub_ps (r1, t), _mm_sub_ps (_mm_set1_ps (6.0f), _mm_mul_ps (r, t))));
    const __m128 noK = _mm_sub_ps (r, _mm_sub_ps (_mm_mul_ps (r, e), hxs));
    e = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (r, _mm_sub_ps (e, c)), c), hxs);
    const __m128 minusOne = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (0.5f), _mm_sub_ps (r, e)), _mm_set1_ps (0.5f));
    const __m128 plusOne =
        _mm_blendv_ps (_mm_add_ps (one, _mm_mul_ps (_mm_set1_ps (2.0f), _mm_sub_ps (r, e))),
                       _mm_mul_ps (_mm_set1_ps (-2.0f), _mm_sub_ps (e, _mm_add_ps (r, _mm_set1_ps (0.5f)))),
                       _mm_cmplt_ps (r, _mm_set1_ps (-0.25f)));
    const __m128i exponent = _mm_slli_epi32 (k, 23);
    const auto scaled = [&] (__m128 v) { return _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (v), exponent)); };
    const __m128 farK = _mm_sub_ps (scaled (_mm_sub_ps (one, _mm_sub_ps (e, r))), one);
    const __m128 smallT =
        _mm_castsi128_ps (_mm_sub_epi32 (_mm_set1_epi32 (0x3f800000), _mm_srlv_epi32 (_mm_set1_epi32 (0x1000000), k)));
    const __m128 smallK = scaled (_mm_sub_ps (smallT, _mm_sub_ps (e, r)));
    const __m128 largeT = _mm_castsi128_ps (_mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (0x7f), k), 23));
    const __m128 largeK = scaled (_mm_add_ps (_mm_sub_ps (r, _mm_add_ps (e, largeT)), one));
    const auto is = [&] (int value) { return _mm_castsi128_ps (_mm_cmpeq_epi32 (k, _mm_set1_epi32 (value))); };
    const __m128 far = _mm_castsi128_ps (
        _mm_or_si128 (_mm_cmpgt_epi32 (_mm_set1_epi32 (-1), k), _mm_cmpgt_epi32 (k, _mm_set1_epi32 (56))));
    const __m128 belowHalfWord = _mm_castsi128_ps (_mm_cmpgt_epi32 (_mm_set1_epi32 (23), k));
    __m128 em1 = _mm_blendv_ps (largeK, smallK, belowHalfWord);
    em1 = _mm_blendv_ps (em1, farK, far);
    em1 = _mm_blendv_ps (em1, plusOne, is (1));
    em1 = _mm_blendv_ps (em1, minusOne, is (-1));
    em1 = _mm_blendv_ps (em1, noK, is (0));
    em1 = _mm_blendv_ps (em1, y, _mm_castsi128_ps (_mm_cmpgt_epi32 (_mm_set1_epi32 (0x33000000), hy))); // below 2^-25
    // tanh from it: 1 - 2 / (t + 2) from 1 on, -t / (t + 2) below.
    const __m128 quotient =
        _mm_div_ps (_mm_blendv_ps (_mm_sub_ps (_mm_setzero_ps(), em1), _mm_set1_ps (2.0f), atLeastOne),
                    _mm_add_ps (em1, _mm_set1_ps (2.0f)));
    __m128 z = _mm_blendv_ps (quotient, _mm_sub_ps (one, quotient), atLeastOne);
    z = _mm_blendv_ps (
        z, one, _mm_castsi128_ps (_mm_cmpgt_epi32 (magnitudeBits, _mm_set1_epi32 (0x41b00000 - 1)))); // from 22 on
    z = _mm_or_ps (z, _mm_and_ps (x, _mm_set1_ps (-0.0f)));
    // Below 2^-55 x (1 + x), which is x; NaN stays NaN.
    z = _mm_blendv_ps (z, _mm_mul_ps (x, _mm_add_ps (one, x)),
                       _mm_castsi128_ps (_mm_cmpgt_epi32 (_mm_set1_epi32 (0x24000000), magnitudeBits)));
    return _mm_blendv_ps (z, _mm_add_ps (x, x), _mm_cmpunord_ps (x, x));
}

// The last midpoint tanh computed and its argument, in every lane: slow tails repeat their midpoints.
struct TanhMemory
{
    __m128 argument = _mm_set1_ps (std::numeric_limits<float>::quiet_NaN());
    __m128 value = _mm_setzero_ps();
};

// The baseline's tanh of the close-input midpoint: the argument below 2^-25, the library's value above,
// computed only where a lane of wanted needs it (the others are zeros for it, which keeps its short path)
// and the argument is not the remembered one.
inline __m128 midpointTanh (__m128 x, __m128 wanted, TanhMemory& memory) noexcept
{
    const __m128 tiny = tinyOf (x);
    const int needed = _mm_movemask_ps (_mm_andnot_ps (tiny, wanted));
    if (needed == 0)
        return x;
    if ((_mm_movemask_ps (_mm_cmpeq_ps (x, memory.argument)) & needed) == needed)
        return _mm_blendv_ps (memory.value, x, tiny);
    const __m128 neededLanes = _mm_andnot_ps (tiny, wanted);
    const __m128 y = libraryTanh (_mm_and_ps (x, neededLanes));
    const __m128i last = _mm_set1_epi32 (31 - __builtin_clz (static_cast<unsigned> (needed)));
    memory.argument = _mm_permutevar_ps (x, last);
    memory.value = _mm_permutevar_ps (y, last);
    return _mm_blendv_ps (y, x, tiny);
}

// The previous sample of each lane: lane 0 gets the last lane of the previous vector.
inline __m128 previousOf (__m128 current, __m128 before) noexcept
{
    return _mm_castsi128_ps (_mm_alignr_epi8 (_mm_castps_si128 (current), _mm_castps_si128 (before), 12));
}

inline __m256d previousOf (__m256d current, __m256d before) noexcept
{
    return _mm256_blend_pd (_mm256_permute4x64_pd (current, 0x90), _mm256_permute4x64_pd (before, 0xff), 1);
}

// A mask of double lanes as one of float lanes.
inline __m128 floatMask (__m256d mask) noexcept
{
    const __m256 halves = _mm256_castpd_ps (mask);
    return _mm_shuffle_ps (_mm256_castps256_ps128 (halves), _mm256_extractf128_ps (halves, 1), 0x88);
}

// The common frame: four samples at a time (the last step padded with zeros and stored in part), the
// anti-derivative of each from antiderivative(v), the difference quotient against the previous sample, and
// midpoint(previous, v, close) for the lanes whose step is too small for it (close, a mask of them; computed
// only where a lane needs it).
// Every lane takes the same operations, so the results do not depend on where a sample falls in a step.
template <typename Input, typename Antiderivative, typename Midpoint>
inline void run (float* x, int n, float& xPrev, double& fPrev, float offset, Input input, Antiderivative antiderivative,
                 Midpoint midpoint) noexcept
{
    __m128 before = _mm_set1_ps (xPrev);
    __m256d fBefore = _mm256_set1_pd (fPrev);
    const __m128 offsets = _mm_set1_ps (offset);
    // Four inputs v to their outputs; f receives their anti-derivatives.
    const auto step = [&] (__m128 v, __m256d& f)
    {
        const __m128 vPrev = previousOf (v, before);
        const __m256d vd = _mm256_cvtps_pd (v);
        f = antiderivative (v, vd);
        const __m256d dx = _mm256_sub_pd (vd, _mm256_cvtps_pd (vPrev));
        __m256d y = _mm256_div_pd (_mm256_sub_pd (f, previousOf (f, fBefore)), dx);
        const __m256d close = _mm256_cmp_pd (absolute (dx), _mm256_set1_pd (kMinStep), _CMP_NGE_UQ);
        if (_mm256_movemask_pd (close) != 0)
            y = _mm256_blendv_pd (y, _mm256_cvtps_pd (midpoint (vPrev, v, floatMask (close))), close);
        return _mm_sub_ps (_mm256_cvtpd_ps (y), offsets);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = input (_mm_loadu_ps (x + i));
        __m256d f;
        _mm_storeu_ps (x + i, step (v, f));
        before = v;
        fBefore = f;
    }
    if (i < n)
    {
        // The last step padded with zeros and stored in part.
        const int m = n - i;
        alignas (16) float part[4] = {};
        std::memcpy (part, x + i, sizeof (float) * static_cast<size_t> (m));
        const __m128 v = input (_mm_load_ps (part));
        __m256d f;
        _mm_store_ps (part, step (v, f));
        std::memcpy (x + i, part, sizeof (float) * static_cast<size_t> (m));
        alignas (16) float vs[4];
        alignas (32) double fs[4];
        _mm_store_ps (vs, v);
        _mm256_store_pd (fs, f);
        before = _mm_set1_ps (vs[m - 1]);
        fBefore = _mm256_set1_pd (fs[m - 1]);
    }
    if (n > 0)
    {
        xPrev = _mm_cvtss_f32 (_mm_shuffle_ps (before, before, 0xff));
        fPrev = _mm256_cvtsd_f64 (_mm256_permute4x64_pd (fBefore, 0xff));
    }
}

inline __m128 half (__m128 a, __m128 b) noexcept
{
    return _mm_mul_ps (_mm_add_ps (a, b), _mm_set1_ps (0.5f));
}

void tanhKernel (float* x, int n, float& xPrev, double& fPrev) noexcept
{
    TanhMemory memory;
    // Fetched once: a call inside the loop would spill every live vector around it.
    const double* table = tableCoefficients();
    run (
        x, n, xPrev, fPrev, 0.0f, [] (__m128 v) { return v; },
        [table] (__m128, __m256d vd) { return logCosh (absolute (vd), table); },
        [&] (__m128 a, __m128 b, __m128 close) { return midpointTanh (half (a, b), close, memory); });
}

void asymKernel (float* x, int n, float bias, float kPos, float kNeg, float offset, float& xPrev,
                 double& fPrev) noexcept
{
    const __m256d kPosD = _mm256_set1_pd (static_cast<double> (kPos)),
                  kNegD = _mm256_set1_pd (static_cast<double> (kNeg));
    const __m128 kPosF = _mm_set1_ps (kPos), kNegF = _mm_set1_ps (kNeg), biases = _mm_set1_ps (bias);
    // The midpoint at the bias point, as the baseline computes it (silence in the pedals asks for it throughout).
    const float kb = bias >= 0.0f ? kPos : kNeg;
    const float biasTanh = std::abs (kb * bias) < kTanhIsArgument ? kb * bias : std::tanh (kb * bias);
    const __m128 atBias = _mm_set1_ps (biasTanh / kb);
    TanhMemory memory;
    const double* table = tableCoefficients();
    run (
        x, n, xPrev, fPrev, offset, [&] (__m128 v) { return _mm_add_ps (v, biases); },
        [&] (__m128, __m256d vd)
        {
            const __m256d k = _mm256_blendv_pd (kNegD, kPosD, _mm256_cmp_pd (vd, _mm256_setzero_pd(), _CMP_GE_OQ));
            return _mm256_div_pd (logCosh (absolute (_mm256_mul_pd (k, vd)), table), _mm256_mul_pd (k, k));
        },
        [&] (__m128 a, __m128 b, __m128 close)
        {
            // The baseline's tanh(k m) / k in float, and at the bias point the value computed once.
            const __m128 m = half (a, b);
            const __m128 km = _mm_blendv_ps (kNegF, kPosF, _mm_cmpge_ps (m, _mm_setzero_ps()));
            const __m128 atBiasPoint = _mm_cmpeq_ps (m, biases);
            const __m128 t = midpointTanh (_mm_mul_ps (km, m), _mm_andnot_ps (atBiasPoint, close), memory);
            return _mm_blendv_ps (_mm_div_ps (t, km), atBias, atBiasPoint);
        });
}

void clipKernel (float* x, int n, float& xPrev, double& fPrev) noexcept
{
    run (
        x, n, xPrev, fPrev, 0.0f, [] (__m128 v) { return v; },
        [] (__m128, __m256d vd)
        {
            const __m256d a = absolute (vd);
            const __m256d outside = _mm256_cmp_pd (a, _mm256_set1_pd (1.0), _CMP_GT_OQ);
            return _mm256_blendv_pd (_mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (0.5), vd), vd),
                                     _mm256_sub_pd (a, _mm256_set1_pd (0.5)), outside);
        },
        [] (__m128 a, __m128 b, __m128)
        {
            // min then max with the midpoint second, so that a NaN comes through as std::clamp lets it.
            return _mm_max_ps (_mm_set1_ps (-1.0f), _mm_min_ps (_mm_set1_ps (1.0f), half (a, b)));
        });
}

} // namespace

const Kernels& avx2Kernels() noexcept
{
    static constexpr Kernels kernels { tanhKernel, asymKernel, clipKernel, "avx2" };
    return kernels;
}
} // namespace zalmor::dsp::saturator_kernels
