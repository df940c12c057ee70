// The half-band cascade's fused loops for CPUs with AVX2, built with the AVX2 sources' options (no
// contraction into fused multiply-adds, so the same samples as the baseline) and chosen at run time
// (HalfBandOversampler::prepare).
#include "dsp/HalfBandKernelLoops.h"

namespace zalmor::dsp::halfband_kernels
{
const Table& avx2Table() noexcept
{
    static constexpr Table table { &detail::findUp, &detail::findDown, "avx2" };
    return table;
}
} // namespace zalmor::dsp::halfband_kernels
