// The fused layer kernels for CPUs with AVX-512: sixteen columns per vector, built from the same body as the
// AVX2 form with FMA contracted the same way, so each column gets the AVX2 form's sums. Chosen at run time.
#define NAM_VEC_BYTES 64
#include "fast_kernels_impl.h"

namespace nam
{
namespace fast
{

const Kernels& kernelsAvx512()
{
  static const Kernels k = makeKernels();
  return k;
}

} // namespace fast
} // namespace nam
