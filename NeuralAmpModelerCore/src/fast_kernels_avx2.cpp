// The fused layer kernels for CPUs with AVX2 and FMA; compiled with those instructions enabled
// and chosen at run time.
#define NAM_VEC_BYTES 32
#include "fast_kernels_impl.h"

namespace nam
{
namespace fast
{

const Kernels& kernelsAvx2()
{
  static const Kernels k = makeKernels();
  return k;
}

} // namespace fast
} // namespace nam
