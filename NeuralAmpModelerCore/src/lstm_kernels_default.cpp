// LSTM kernels for the baseline instruction set.
#include "lstm_kernels_impl.h"

const nam::lstm_kernels::Kernels& nam::lstm_kernels::kernelsDefault()
{
  static const Kernels k{runAny<V4>, nullptr};
  return k;
}
