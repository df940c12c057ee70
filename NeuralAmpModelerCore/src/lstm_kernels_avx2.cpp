// LSTM kernels for CPUs with AVX2 and FMA (chosen at run time).
#include "lstm_kernels_impl.h"

nam::lstm_kernels::RunFn nam::lstm_kernels::runAvx2()
{
  return runAny;
}
