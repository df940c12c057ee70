#include "processor/Meters.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace zalmor::meters
{
float absolutePeak (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples < 1)
        return 0.0f;

    // Four running maxima, then the largest of them: max is exact in any order. maxps keeps its second
    // operand when the first is NaN, as std::max (peak, NaN) keeps the peak.
    float peak = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks = _mm_setzero_ps();
    for (; i + 4 <= numSamples; i += 4)
        peaks = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i), magnitude), peaks);
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    for (float lane : lanes)
        peak = std::max (peak, lane);
#endif
    for (; i < numSamples; ++i)
        peak = std::max (peak, std::abs (samples[i]));

    // NaN compares false everywhere above, so a NaN sample leaves the peak untouched.
    return std::clamp (peak, 0.0f, 1.0f);
}

float decayingPeakDb (float previousDb, float peak, double seconds) noexcept
{
    const float p = peak > 0.000001f ? 20.0f * std::log10 (std::min (peak, 1.0f)) : -120.0f;
    const float fallen = previousDb - static_cast<float> (40.0 * seconds);
    return std::max (p, std::max (fallen, -120.0f));
}

float meterPositionFromDb (float db) noexcept
{
    const float divisions = db > -12.0f ? 6.0f + 5.0f * (db + 12.0f) / 11.9f : 1.0f + (db + 32.0f) / 4.0f;
    return std::clamp ((divisions + 0.001f) / 11.0f, 0.0f, 1.0f);
}

float peakToMeterPosition (float peak) noexcept
{
    if (! (peak > 1.0e-12f))
        return 0.0f;
    return std::clamp ((20.0f * std::log10 (std::min (peak, 1.0f)) + 36.0f) / 36.0f, 0.0f, 1.0f);
}

float outputBallistics (float meter, float target) noexcept
{
    return meter + (target - meter) * (target > meter ? 0.45f : 0.1f);
}
} // namespace zalmor::meters
