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
#include "dsp/SaturatorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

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
// The steps run in passes of sixteen; in a pass whose first step holds one value (silence, a held input) a
// step that repeats the previous input four times takes its anti-derivative again instead of computing it.
// (Elsewhere that test would only cost.)
// Every lane takes the same operations, so the results do not depend on where a sample falls in a step.
template <typename Input, typename Antiderivative, typename Midpoint>
inline void run (float* x, int n, float& xPrev, double& fPrev, float offset, Input input, Antiderivative antiderivative,
                 Midpoint midpoint) noexcept
{
    __m128 before = _mm_set1_ps (xPrev);
    __m256d fBefore = _mm256_set1_pd (fPrev);
    const __m128 offsets = _mm_set1_ps (offset);
    // Four inputs v to their outputs; f receives their anti-derivatives. repeatable: the anti-derivative of
    // the previous input was computed in this call (the memory a call starts from need not be the curve's).
    const auto step = [&] (__m128 v, __m256d& f, auto quiet, bool repeatable)
    {
        const __m128 vPrev = previousOf (v, before);
        const __m256d vd = _mm256_cvtps_pd (v);
        if constexpr (decltype (quiet)::value)
        {
            if (repeatable && _mm_movemask_ps (_mm_cmpneq_ps (v, _mm_shuffle_ps (before, before, 0xff))) == 0)
                f = _mm256_permute4x64_pd (fBefore, 0xff);
            else
                f = antiderivative (v, vd);
        }
        else
            f = antiderivative (v, vd);
        const __m256d dx = _mm256_sub_pd (vd, _mm256_cvtps_pd (vPrev));
        __m256d y = _mm256_div_pd (_mm256_sub_pd (f, previousOf (f, fBefore)), dx);
        const __m256d close = _mm256_cmp_pd (absolute (dx), _mm256_set1_pd (kMinStep), _CMP_NGE_UQ);
        if (_mm256_movemask_pd (close) != 0)
            y = _mm256_blendv_pd (y, _mm256_cvtps_pd (midpoint (vPrev, v, floatMask (close))), close);
        return _mm_sub_ps (_mm256_cvtpd_ps (y), offsets);
    };
    const auto pass = [&] (int& i, int end, auto quiet)
    {
        for (; i < end; i += 4)
        {
            const __m128 v = input (_mm_loadu_ps (x + i));
            __m256d f;
            _mm_storeu_ps (x + i, step (v, f, quiet, i > 0));
            before = v;
            fBefore = f;
        }
    };
    constexpr int passLength = 64;
    const int whole = n & ~3;
    for (int i = 0; i < whole;)
    {
        const int end = std::min (whole, i + passLength);
        const __m128 first = _mm_loadu_ps (x + i);
        if (_mm_movemask_ps (_mm_cmpneq_ps (first, _mm_shuffle_ps (first, first, 0))) == 0)
            pass (i, end, std::true_type {});
        else
            pass (i, end, std::false_type {});
    }
    if (whole < n)
    {
        // The last step padded with zeros and stored in part.
        const int m = n - whole;
        alignas (16) float part[4] = {};
        std::memcpy (part, x + whole, sizeof (float) * static_cast<size_t> (m));
        const __m128 v = input (_mm_load_ps (part));
        __m256d f;
        _mm_store_ps (part, step (v, f, std::false_type {}, false));
        std::memcpy (x + whole, part, sizeof (float) * static_cast<size_t> (m));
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

void tanhKernel (float* x, int n, float& xPrev, double& fPrev) noexcept
{
    TanhMidpoints midpoints;
    // Fetched once: a call inside the loop would spill every live vector around it.
    const double* table = tableCoefficients();
    run (
        x, n, xPrev, fPrev, 0.0f, [] (__m128 v) { return v; },
        [table] (__m128, __m256d vd) { return logCosh (absolute (vd), table); },
        [&] (__m128 a, __m128 b, __m128 close) { return midpoints (a, b, close); });
}

void asymKernel (float* x, int n, float bias, float kPos, float kNeg, float offset, float& xPrev,
                 double& fPrev) noexcept
{
    const __m256d kPosD = _mm256_set1_pd (static_cast<double> (kPos)),
                  kNegD = _mm256_set1_pd (static_cast<double> (kNeg));
    const __m128 biases = _mm_set1_ps (bias);
    AsymMidpoints midpoints (bias, kPos, kNeg);
    const double* table = tableCoefficients();
    run (
        x, n, xPrev, fPrev, offset, [&] (__m128 v) { return _mm_add_ps (v, biases); },
        [&] (__m128, __m256d vd)
        {
            const __m256d k = _mm256_blendv_pd (kNegD, kPosD, _mm256_cmp_pd (vd, _mm256_setzero_pd(), _CMP_GE_OQ));
            return _mm256_div_pd (logCosh (absolute (_mm256_mul_pd (k, vd)), table), _mm256_mul_pd (k, k));
        },
        [&] (__m128 a, __m128 b, __m128 close) { return midpoints (a, b, close); });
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
        ClipMidpoints {});
}

} // namespace

const Kernels& avx2Kernels() noexcept
{
    static constexpr Kernels kernels { tanhKernel, asymKernel, clipKernel, "avx2" };
    return kernels;
}
} // namespace zalmor::dsp::saturator_kernels
