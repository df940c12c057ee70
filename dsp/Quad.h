#pragma once

// Four floats in the lanes of one vector, as the DSP modules' inner loops use them: each lane does the
// scalar code's operation (GCC's vector extensions; SSE2 in the baseline build), so a loop over lanes gives
// the scalar loop's results. Unaligned loads and stores, and the flush of tiny states lane by lane.
// Any thread; no allocation.

#include "dsp/Snap.h"

#include <bit>
#include <cstdint>

namespace zalmor::dsp
{
typedef float Quad __attribute__ ((vector_size (16)));
typedef std::int32_t QuadMask __attribute__ ((vector_size (16)));

// The lanes below the flush threshold, as snapToZero judges them (NaN is not).
inline QuadMask tinyLanes (Quad v) noexcept
{
    return std::bit_cast<Quad> (std::bit_cast<QuadMask> (v) & 0x7fffffff) < kSnapThreshold;
}

// snapToZero on every lane.
inline Quad snapQuad (Quad v) noexcept
{
    return std::bit_cast<Quad> (std::bit_cast<QuadMask> (v) & ~tinyLanes (v));
}

inline Quad loadQuad (const float* p) noexcept
{
    Quad v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

inline void storeQuad (float* p, Quad v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }
} // namespace zalmor::dsp
