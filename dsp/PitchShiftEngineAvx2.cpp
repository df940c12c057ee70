// The pitch engine's coarse period search in AVX2, chosen at run time (PitchShiftEngine::setSearchForm). Each
// lane is one lag and sums its products in the baseline's order (channel by channel, k upwards), and the source
// is built without contraction, so the sums are the baseline's to the bit.
#include "dsp/PitchShiftEngine.h"

#include <immintrin.h>

namespace zalmor::dsp::pitch_kernels
{

int coarseSumsAvx2 (const CoarseHistory& history, int lag, int n, double* sums) noexcept
{
    // Sixteen lags of the scan (lag, lag + 2, ... lag + 30) per pass in four accumulators, so four
    // independent chains of additions overlap.
    for (; lag + 30 <= n; lag += 32)
    {
        __m256d acc0 = _mm256_setzero_pd(), acc1 = _mm256_setzero_pd(), acc2 = _mm256_setzero_pd(),
                acc3 = _mm256_setzero_pd();
        for (int ch = 0; ch < history.numChannels; ++ch)
        {
            const double *a = nullptr, *b = nullptr;
            sourcesOf (history, ch, lag, a, b);
            const double* x = history.head[ch];
            for (int i = 0; i < kCoarseWindow / 2; ++i)
            {
                const __m256d even = _mm256_broadcast_sd (x + 2 * i);
                acc0 = _mm256_add_pd (acc0, _mm256_mul_pd (even, _mm256_loadu_pd (a + i)));
                acc1 = _mm256_add_pd (acc1, _mm256_mul_pd (even, _mm256_loadu_pd (a + i + 4)));
                acc2 = _mm256_add_pd (acc2, _mm256_mul_pd (even, _mm256_loadu_pd (a + i + 8)));
                acc3 = _mm256_add_pd (acc3, _mm256_mul_pd (even, _mm256_loadu_pd (a + i + 12)));
                const __m256d odd = _mm256_broadcast_sd (x + 2 * i + 1);
                acc0 = _mm256_add_pd (acc0, _mm256_mul_pd (odd, _mm256_loadu_pd (b + i)));
                acc1 = _mm256_add_pd (acc1, _mm256_mul_pd (odd, _mm256_loadu_pd (b + i + 4)));
                acc2 = _mm256_add_pd (acc2, _mm256_mul_pd (odd, _mm256_loadu_pd (b + i + 8)));
                acc3 = _mm256_add_pd (acc3, _mm256_mul_pd (odd, _mm256_loadu_pd (b + i + 12)));
            }
        }
        alignas (32) double out[16];
        _mm256_store_pd (out, acc0);
        _mm256_store_pd (out + 4, acc1);
        _mm256_store_pd (out + 8, acc2);
        _mm256_store_pd (out + 12, acc3);
        for (int q = 0; q < 16; ++q)
            sums[lag + 2 * q] = out[q];
    }
    // Then four lags at a time.
    for (; lag + 6 <= n; lag += 8)
    {
        __m256d acc = _mm256_setzero_pd();
        for (int ch = 0; ch < history.numChannels; ++ch)
        {
            const double *a = nullptr, *b = nullptr;
            sourcesOf (history, ch, lag, a, b);
            const double* x = history.head[ch];
            for (int i = 0; i < kCoarseWindow / 2; ++i)
            {
                acc = _mm256_add_pd (acc, _mm256_mul_pd (_mm256_broadcast_sd (x + 2 * i), _mm256_loadu_pd (a + i)));
                acc = _mm256_add_pd (acc, _mm256_mul_pd (_mm256_broadcast_sd (x + 2 * i + 1), _mm256_loadu_pd (b + i)));
            }
        }
        alignas (32) double out[4];
        _mm256_store_pd (out, acc);
        for (int q = 0; q < 4; ++q)
            sums[lag + 2 * q] = out[q];
    }
    return lag;
}

} // namespace zalmor::dsp::pitch_kernels
