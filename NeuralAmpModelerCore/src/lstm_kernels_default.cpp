// LSTM kernels for the baseline instruction set.
#include "lstm_kernels_impl.h"

nam::lstm_kernels::RunFn nam::lstm_kernels::runDefault()
{
  return runAny;
}
