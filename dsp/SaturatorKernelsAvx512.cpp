// The saturators' block arithmetic for CPUs with AVX-512 (F, DQ, VL), eight samples per step: built with
// -mavx512f -mavx512dq -mavx512vl -mavx2 -mfma -ffp-contract=off and chosen at run time (SaturatorKernels.h).
//
// As the AVX2 form (SaturatorKernelsAvx2.cpp) with twice the lanes: every lane takes the baseline's
// operations (its table, its exponential, no fused multiply-adds), so the samples are the baseline's to the
// bit. The anti-derivatives and their differences are in double, so eight lanes need 512-bit vectors. The
// table's kernels take four vectors per step with their table chains side by side. The close-input
// midpoints, rare outside silence and slow tails, take the four-lane forms of the AVX2 kernels on each half.
#include "dsp/SaturatorKernels.h"
#include "dsp/SaturatorLanes.h"

// GCC 12's AVX-512 conversions start from a self-initialised "undefined" vector, which its flow analysis
// reports as (possibly) uninitialised wherever they are inlined.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
 #pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <algorithm>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

namespace zalmor::dsp::saturator_kernels
{
namespace
{
using namespace arithmetic;

inline __m512d absolute (__m512d x) noexcept
{
    return _mm512_castsi512_pd (
        _mm512_and_si512 (_mm512_castpd_si512 (x), _mm512_set1_epi64 (0x7fffffffffffffffLL)));
}

// The table's coefficients by power, each power's over the pieces one after the other and zeros after the
// last piece, five vectors per power: two permutations of two vectors and one of the fifth pick every lane's
// coefficient whatever its piece.
struct ColumnTable
{
    static constexpr int length = 40;
    static_assert (kTablePieces <= length);
    alignas (64) double columns[kTableDegree + 1][length];

    ColumnTable() noexcept
    {
        const double* table = tableCoefficients();
        for (int k = 0; k <= kTableDegree; ++k)
            for (int p = 0; p < length; ++p)
                columns[k][p] = p < kTablePieces ? table[p * (kTableDegree + 1) + k] : 0.0;
    }
};

const ColumnTable& columnTable() noexcept
{
    static const ColumnTable table;
    return table;
}

// The table's piece and Horner for W vectors at once, their W chains interleaved instruction by instruction:
// each chain waits on its previous step, so one vector's chain alone keeps the floating-point units mostly
// idle, while side by side they run in parallel. Each lane's coefficients are picked from the columns by
// its piece, with no branch on how the lanes' pieces lie (slow signals share one, driven ones spread over
// the table): the loads do not wait for the pieces, and no lookup path is mispredicted.
template <int W>
inline void tableParts (const __m512d (&x)[W], __m512d (&out)[W], const ColumnTable& columns) noexcept
{
    static_assert (W == 1 || W == 2 || W == 4);
    __m512d t[W];
    __m512i pieces[W];
    __mmask8 second[W], third[W];
    for (int w = 0; w < W; ++w)
    {
        const __m512d scaled = _mm512_mul_pd (x[w], _mm512_set1_pd (static_cast<double> (kTablePerUnit)));
        pieces[w] = _mm512_cvttpd_epi64 (_mm512_min_pd (scaled, _mm512_set1_pd (static_cast<double> (kTablePieces - 1))));
        t[w] = _mm512_sub_pd (_mm512_mul_pd (_mm512_sub_pd (scaled, _mm512_cvtepi64_pd (pieces[w])), _mm512_set1_pd (2.0)),
                              _mm512_set1_pd (1.0));
        second[w] = _mm512_test_epi64_mask (pieces[w], _mm512_set1_epi64 (16));
        third[w] = _mm512_test_epi64_mask (pieces[w], _mm512_set1_epi64 (32));
    }
    const auto coefficient = [&] (int w, int k)
    {
        const double* c = columns.columns[k];
        const __m512d low = _mm512_permutex2var_pd (_mm512_load_pd (c), pieces[w], _mm512_load_pd (c + 8));
        const __m512d middle = _mm512_permutex2var_pd (_mm512_load_pd (c + 16), pieces[w], _mm512_load_pd (c + 24));
        const __m512d high = _mm512_permutexvar_pd (pieces[w], _mm512_load_pd (c + 32));
        return _mm512_mask_blend_pd (third[w], _mm512_mask_blend_pd (second[w], low, middle), high);
    };
    __m512d y[W];
    for (int w = 0; w < W; ++w)
        y[w] = coefficient (w, kTableDegree);
    for (int k = kTableDegree - 1; k >= 0; --k)
    {
        for (int w = 0; w < W; ++w)
            y[w] = _mm512_add_pd (_mm512_mul_pd (y[w], t[w]), coefficient (w, k));
        // An empty statement that takes and gives every chain: keeps the compiler from computing them one
        // after the other.
        if constexpr (W == 2)
            asm ("" : "+v"(y[0]), "+v"(y[1]));
        else if constexpr (W == 4)
            asm ("" : "+v"(y[0]), "+v"(y[1]), "+v"(y[2]), "+v"(y[3]));
    }
    for (int w = 0; w < W; ++w)
        out[w] = _mm512_add_pd (_mm512_sub_pd (x[w], _mm512_set1_pd (kLn2)), y[w]);
}

// The deep-saturation branch for eight values (a NaN gives NaN through x).
inline __m512d deepPart (__m512d x) noexcept
{
    const __m512d y = _mm512_max_pd (_mm512_cvtps_pd (_mm256_mul_ps (_mm512_cvtpd_ps (x), _mm256_set1_ps (-2.0f))),
                                     _mm512_set1_pd (kExpLowest));
    const __m512d shifted = _mm512_add_pd (_mm512_mul_pd (y, _mm512_set1_pd (kLog2e)), _mm512_set1_pd (kExpRound));
    const __m512d n = _mm512_sub_pd (shifted, _mm512_set1_pd (kExpRound));
    const __m512d r = _mm512_sub_pd (_mm512_sub_pd (y, _mm512_mul_pd (n, _mm512_set1_pd (kLn2High))),
                                     _mm512_mul_pd (n, _mm512_set1_pd (kLn2Low)));
    __m512d p = _mm512_set1_pd (kExpTaylor[0]);
    for (int k = 1; k <= kExpDegree; ++k)
        p = _mm512_add_pd (_mm512_mul_pd (p, r), _mm512_set1_pd (kExpTaylor[k]));
    const __m512i bits =
        _mm512_slli_epi64 (_mm512_add_epi64 (_mm512_castpd_si512 (shifted), _mm512_set1_epi64 (1023)), 52);
    const __m512d e = _mm512_cvtps_pd (_mm512_cvtpd_ps (_mm512_mul_pd (p, _mm512_castsi512_pd (bits))));
    return _mm512_add_pd (
        _mm512_sub_pd (x, _mm512_set1_pd (kLn2)),
        _mm512_mul_pd (e, _mm512_sub_pd (_mm512_set1_pd (1.0), _mm512_mul_pd (_mm512_set1_pd (0.5), e))));
}

// log(cosh(a)) for W vectors with a >= 0: the table below kTableEnd, the deep-saturation branch above (and for
// NaN, whose piece the clamp makes the last).
template <int W>
inline void logCoshes (const __m512d (&a)[W], __m512d (&out)[W], const ColumnTable& columns) noexcept
{
    tableParts<W> (a, out, columns);
    for (int w = 0; w < W; ++w)
    {
        const __mmask8 inTable = _mm512_cmp_pd_mask (a[w], _mm512_set1_pd (kTableEnd), _CMP_LT_OQ);
        if (inTable != 0xff)
            out[w] = _mm512_mask_blend_pd (inTable, deepPart (a[w]), out[w]);
    }
}

// The previous sample of each lane: lane 0 gets the last lane of the previous vector.
inline __m256 previousOf (__m256 current, __m256 before) noexcept
{
    return _mm256_permutex2var_ps (current, _mm256_setr_epi32 (15, 0, 1, 2, 3, 4, 5, 6), before);
}

inline __m512d previousOf (__m512d current, __m512d before) noexcept
{
    return _mm512_permutex2var_pd (current, _mm512_setr_epi64 (15, 0, 1, 2, 3, 4, 5, 6), before);
}

// Four lanes of a mask as a float mask.
inline __m128 floatMask (__mmask8 mask) noexcept
{
    return _mm_castsi128_ps (_mm_movm_epi32 (mask));
}

// The common frame, as the AVX2 form's with eight samples per step: the anti-derivative of each input from
// antiderivatives(v, f) (arrays of vectors, W at once in the main loop so that their chains overlap), the
// difference quotient against the previous sample, and the four-lane midpoint(previous, v, close) for each
// half with a lane whose step is too small for the quotient.
template <int W, typename Input, typename Antiderivatives, typename Midpoint>
inline void run (float* x, int n, float& xPrev, double& fPrev, float offset, Input input,
                 Antiderivatives antiderivatives, Midpoint& midpoint) noexcept
{
    __m256 before = _mm256_set1_ps (xPrev);
    __m512d fBefore = _mm512_set1_pd (fPrev);
    const __m256 offsets = _mm256_set1_ps (offset);
    const auto step = [&] (__m256 v, __m512d f)
    {
        const __m256 vPrev = previousOf (v, before);
        const __m512d dx = _mm512_sub_pd (_mm512_cvtps_pd (v), _mm512_cvtps_pd (vPrev));
        __m512d y = _mm512_div_pd (_mm512_sub_pd (f, previousOf (f, fBefore)), dx);
        const __mmask8 close = _mm512_cmp_pd_mask (absolute (dx), _mm512_set1_pd (kMinStep), _CMP_NGE_UQ);
        if (close != 0)
        {
            // The halves in order, so that the midpoints' memory sees the samples as the AVX2 form does.
            __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
            if ((close & 0x0f) != 0)
                low = midpoint (_mm256_castps256_ps128 (vPrev), _mm256_castps256_ps128 (v), floatMask (close));
            if ((close & 0xf0) != 0)
                high = midpoint (_mm256_extractf128_ps (vPrev, 1), _mm256_extractf128_ps (v, 1),
                                 floatMask (static_cast<__mmask8> (close >> 4)));
            y = _mm512_mask_blend_pd (close, y, _mm512_cvtps_pd (_mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1)));
        }
        before = v;
        fBefore = f;
        return _mm256_sub_ps (_mm512_cvtpd_ps (y), offsets);
    };
    int i = 0;
    // A step that only holds the last input (silence, a held level) takes that input's anti-derivative again
    // instead of computing it, once this call has computed one: the memory a call starts from may be of
    // another voicing's curve. The same bits, so the same value.
    bool computedHere = false;
    for (; i + 8 * W <= n; i += 8 * W)
    {
        __m256 v[W];
        for (int w = 0; w < W; ++w)
            v[w] = input (_mm256_loadu_ps (x + i + 8 * w));
        const __m256i last = _mm256_castps_si256 (_mm256_permutevar8x32_ps (before, _mm256_set1_epi32 (7)));
        __mmask8 held = 0xff;
        for (int w = 0; w < W; ++w)
            held &= _mm256_cmpeq_epi32_mask (_mm256_castps_si256 (v[w]), last);
        __m512d f[W];
        if (computedHere && held == 0xff)
        {
            const __m512d fLast = _mm512_permutexvar_pd (_mm512_set1_epi64 (7), fBefore);
            for (int w = 0; w < W; ++w)
                f[w] = fLast;
        }
        else
        {
            __m512d vd[W];
            for (int w = 0; w < W; ++w)
                vd[w] = _mm512_cvtps_pd (v[w]);
            antiderivatives (vd, f);
            computedHere = true;
        }
        for (int w = 0; w < W; ++w)
            _mm256_storeu_ps (x + i + 8 * w, step (v[w], f[w]));
    }
    for (; i + 8 <= n; i += 8)
    {
        const __m256 v = input (_mm256_loadu_ps (x + i));
        __m512d vd[1] = { _mm512_cvtps_pd (v) }, f[1];
        antiderivatives (vd, f);
        _mm256_storeu_ps (x + i, step (v, f[0]));
    }
    if (i < n)
    {
        // The last step padded with zeros and stored in part.
        const int m = n - i;
        alignas (32) float part[8] = {};
        std::memcpy (part, x + i, sizeof (float) * static_cast<size_t> (m));
        const __m256 v = input (_mm256_load_ps (part));
        __m512d vd[1] = { _mm512_cvtps_pd (v) }, f[1];
        antiderivatives (vd, f);
        _mm256_store_ps (part, step (v, f[0]));
        std::memcpy (x + i, part, sizeof (float) * static_cast<size_t> (m));
        alignas (32) float vs[8];
        alignas (64) double fs[8];
        _mm256_store_ps (vs, v);
        _mm512_store_pd (fs, f[0]);
        before = _mm256_set1_ps (vs[m - 1]);
        fBefore = _mm512_set1_pd (fs[m - 1]);
    }
    if (n > 0)
    {
        alignas (32) float vs[8];
        alignas (64) double fs[8];
        _mm256_store_ps (vs, before);
        _mm512_store_pd (fs, fBefore);
        xPrev = vs[7];
        fPrev = fs[7];
    }
}

// The number of vectors in an array of them.
template <typename Array>
constexpr int lengthOf = static_cast<int> (std::extent_v<std::remove_reference_t<Array>>);

// Vectors per step of the main loop in the table's kernels (four chains side by side were faster than two).
constexpr int kInterleave = 4;

void tanhKernel (float* x, int n, float& xPrev, double& fPrev) noexcept
{
    TanhMidpoints midpoints;
    const ColumnTable& columns = columnTable();
    run<kInterleave> (
        x, n, xPrev, fPrev, 0.0f, [] (__m256 v) { return v; },
        [&columns] (const auto& vd, auto& f)
        {
            constexpr int W = lengthOf<decltype (vd)>;
            __m512d a[W];
            for (int w = 0; w < W; ++w)
                a[w] = absolute (vd[w]);
            logCoshes<W> (a, f, columns);
        },
        midpoints);
}

void asymKernel (float* x, int n, float bias, float kPos, float kNeg, float offset, float& xPrev,
                 double& fPrev) noexcept
{
    const __m512d kPosD = _mm512_set1_pd (static_cast<double> (kPos)),
                  kNegD = _mm512_set1_pd (static_cast<double> (kNeg));
    const __m256 biases = _mm256_set1_ps (bias);
    AsymMidpoints midpoints (bias, kPos, kNeg);
    const ColumnTable& columns = columnTable();
    run<kInterleave> (
        x, n, xPrev, fPrev, offset, [&] (__m256 v) { return _mm256_add_ps (v, biases); },
        [&] (const auto& vd, auto& f)
        {
            constexpr int W = lengthOf<decltype (vd)>;
            __m512d k[W], a[W];
            for (int w = 0; w < W; ++w)
            {
                k[w] = _mm512_mask_blend_pd (_mm512_cmp_pd_mask (vd[w], _mm512_setzero_pd(), _CMP_GE_OQ), kNegD, kPosD);
                a[w] = absolute (_mm512_mul_pd (k[w], vd[w]));
            }
            logCoshes<W> (a, f, columns);
            for (int w = 0; w < W; ++w)
                f[w] = _mm512_div_pd (f[w], _mm512_mul_pd (k[w], k[w]));
        },
        midpoints);
}

void clipKernel (float* x, int n, float& xPrev, double& fPrev) noexcept
{
    ClipMidpoints midpoints;
    run<1> (
        x, n, xPrev, fPrev, 0.0f, [] (__m256 v) { return v; },
        [] (const auto& vd, auto& f)
        {
            for (int w = 0; w < lengthOf<decltype (vd)>; ++w)
            {
                const __m512d a = absolute (vd[w]);
                const __mmask8 outside = _mm512_cmp_pd_mask (a, _mm512_set1_pd (1.0), _CMP_GT_OQ);
                f[w] = _mm512_mask_blend_pd (outside, _mm512_mul_pd (_mm512_mul_pd (_mm512_set1_pd (0.5), vd[w]), vd[w]),
                                             _mm512_sub_pd (a, _mm512_set1_pd (0.5)));
            }
        },
        midpoints);
}
} // namespace

const Kernels& avx512Kernels() noexcept
{
    columnTable(); // built when the kernels are chosen, not on the first audio block
    static constexpr Kernels kernels { tanhKernel, asymKernel, clipKernel, "avx512" };
    return kernels;
}
} // namespace zalmor::dsp::saturator_kernels
