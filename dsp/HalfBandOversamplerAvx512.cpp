// The half-band cascade's fused loops for CPUs with AVX-512 (F, VL), built with the AVX-512 sources'
// options (no contraction into fused multiply-adds, so the same samples as the baseline) and chosen at run
// time (HalfBandOversampler::prepare). Beside the wider limiter, the 32 vector registers keep every stage's
// states and coefficients out of memory.

// GCC 12's AVX-512 intrinsics start from a self-initialised "undefined" vector, which its flow analysis
// reports as (possibly) uninitialised wherever they are inlined.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
 #pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "dsp/HalfBandKernelLoops.h"

namespace zalmor::dsp::halfband_kernels
{
const Table& avx512Table() noexcept
{
    static constexpr Table table { &detail::findUp, &detail::findDown, "avx512" };
    return table;
}
} // namespace zalmor::dsp::halfband_kernels
