// The head kernels for the baseline instruction set (SSE2 on x86-64).
#define NAM_VEC_BYTES 16
#include "head_kernels_impl.h"

namespace nam
{
namespace head
{

RowFn rowDefault()
{
  return headRow;
}

} // namespace head
} // namespace nam
