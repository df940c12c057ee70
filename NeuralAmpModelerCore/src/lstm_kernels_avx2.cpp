// LSTM kernels for CPUs with AVX2 and FMA (chosen at run time).
#include "lstm_kernels_impl.h"

const nam::lstm_kernels::Kernels& nam::lstm_kernels::kernelsAvx2()
{
  static const Kernels k{runAny<V4>, runAny<V8>};
  return k;
}
