// The fused layer kernels for the baseline instruction set (SSE2 on x86-64).
#define NAM_VEC_BYTES 16
#include "fast_kernels_impl.h"
#include "kernels.h"

namespace nam
{
namespace fast
{

int slotFor(int channels)
{
  switch (channels)
  {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 6: return 4;
    case 8: return 5;
    case 12: return 6;
    case 16: return 7;
    default: return -1;
  }
}

const Kernels& kernelsDefault()
{
  static const Kernels k = makeKernels();
  return k;
}

const Kernels& chosen()
{
#if defined(NAM_HAVE_AVX512_KERNELS)
  if (kernels::useAvx512Kernels())
    return kernelsAvx512();
#endif
#if defined(NAM_HAVE_AVX2_KERNELS)
  if (kernels::useAvx2Kernels())
    return kernelsAvx2();
#endif
  return kernelsDefault();
}

} // namespace fast
} // namespace nam
