// The chamber's shimmer saturation in AVX2, chosen at run time (chamber_kernels::tanhForm): the library's float
// tanh written out for four lanes (shared with the saturators' vector forms), the same floats as the library's.
#include "dsp/ChamberKernels.h"
#include "dsp/SaturatorLanes.h"

#include <cmath>

namespace zalmor::dsp::chamber_kernels
{

void tanhAvx2 (float* x, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (x + i, saturator_kernels::libraryTanh (_mm_loadu_ps (x + i)));
    for (; i < n; ++i)
        x[i] = std::tanh (x[i]);
}

} // namespace zalmor::dsp::chamber_kernels
