#pragma once

// Four-lane pieces shared by the saturators' vector forms (SaturatorKernelsAvx2.cpp and
// SaturatorKernelsAvx512.cpp): the library's float tanh written out for four lanes and the close-input
// midpoints built on it. Include it only from sources built with AVX2 or more; everything here has internal
// linkage, so each of them keeps the copy compiled for its own instruction set.
#include "dsp/SaturatorKernels.h"

#include <cmath>
#include <limits>

#include <immintrin.h>

namespace zalmor::dsp::saturator_kernels
{
namespace
{
using namespace arithmetic;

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

inline __m128 half (__m128 a, __m128 b) noexcept
{
    return _mm_mul_ps (_mm_add_ps (a, b), _mm_set1_ps (0.5f));
}

// The close-input midpoint of each clipper for four lanes, the baseline's values: midpoint(previous, v,
// close) computes the lanes of the mask close (the others are don't-cares).
struct TanhMidpoints
{
    TanhMemory memory;

    __m128 operator() (__m128 a, __m128 b, __m128 close) noexcept { return midpointTanh (half (a, b), close, memory); }
};

struct AsymMidpoints
{
    __m128 kPosF, kNegF, biases, atBias;
    TanhMemory memory;

    AsymMidpoints (float bias, float kPos, float kNeg) noexcept
        : kPosF (_mm_set1_ps (kPos)), kNegF (_mm_set1_ps (kNeg)), biases (_mm_set1_ps (bias))
    {
        // The midpoint at the bias point, as the baseline computes it (silence in the pedals asks for it
        // throughout).
        const float kb = bias >= 0.0f ? kPos : kNeg;
        const float biasTanh = std::abs (kb * bias) < kTanhIsArgument ? kb * bias : std::tanh (kb * bias);
        atBias = _mm_set1_ps (biasTanh / kb);
    }

    __m128 operator() (__m128 a, __m128 b, __m128 close) noexcept
    {
        // The baseline's tanh(k m) / k in float, and at the bias point the value computed once.
        const __m128 m = half (a, b);
        const __m128 km = _mm_blendv_ps (kNegF, kPosF, _mm_cmpge_ps (m, _mm_setzero_ps()));
        const __m128 atBiasPoint = _mm_cmpeq_ps (m, biases);
        const __m128 t = midpointTanh (_mm_mul_ps (km, m), _mm_andnot_ps (atBiasPoint, close), memory);
        return _mm_blendv_ps (_mm_div_ps (t, km), atBias, atBiasPoint);
    }
};

struct ClipMidpoints
{
    __m128 operator() (__m128 a, __m128 b, __m128) const noexcept
    {
        // min then max with the midpoint second, so that a NaN comes through as std::clamp lets it.
        return _mm_max_ps (_mm_set1_ps (-1.0f), _mm_min_ps (_mm_set1_ps (1.0f), half (a, b)));
    }
};
} // namespace
} // namespace zalmor::dsp::saturator_kernels
