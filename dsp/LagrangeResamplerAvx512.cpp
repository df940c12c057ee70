// The Lagrange resampler's polynomials sixteen outputs at a time, built for AVX-512 with contraction off:
// every lane takes the baseline's operations. The five taps of sixteen outputs are picked by permutations
// out of two vectors of the stream.

#include "dsp/LagrangeKernels.h"

#include <immintrin.h>

namespace zalmor::dsp::lagrange_kernels
{
namespace
{
typedef float Sixteen __attribute__ ((vector_size (64)));
} // namespace

int runAvx512 (const float* stream, const int* first, const float* offset, float* out, int count) noexcept
{
    int i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const int base = first[i];
        // The last output's window must end within the two vectors loaded.
        if (first[i + 15] - base + 4 > 31)
            break;
        const __m512i index = _mm512_sub_epi32 (_mm512_loadu_si512 (first + i), _mm512_set1_epi32 (base));
        const __m512 low = _mm512_loadu_ps (stream + base), high = _mm512_loadu_ps (stream + base + 16);
        Sixteen x[5];
        for (int k = 0; k < 5; ++k)
            x[k] = (Sixteen) _mm512_permutex2var_ps (low, _mm512_add_epi32 (index, _mm512_set1_epi32 (k)), high);
        const Sixteen y = lagrange (x, (Sixteen) _mm512_loadu_ps (offset + i));
        _mm512_storeu_ps (out + i, (__m512) y);
    }
    return i;
}
} // namespace zalmor::dsp::lagrange_kernels
