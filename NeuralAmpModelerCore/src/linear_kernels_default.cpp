// Linear kernels for the baseline instruction set (SSE2 on x86-64).
#define NAM_VEC_BYTES 16
#include "linear_kernels_impl.h"

const nam::linear_kernels::Kernels& nam::linear_kernels::kernelsDefault()
{
  static const Kernels k = makeKernels();
  return k;
}
