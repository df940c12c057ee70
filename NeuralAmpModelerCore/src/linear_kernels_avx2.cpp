// Linear kernels for CPUs with AVX2 and FMA (chosen at run time).
#define NAM_VEC_BYTES 32
#include "linear_kernels_impl.h"

const nam::linear_kernels::Kernels& nam::linear_kernels::kernelsAvx2()
{
  static const Kernels k = makeKernels();
  return k;
}
