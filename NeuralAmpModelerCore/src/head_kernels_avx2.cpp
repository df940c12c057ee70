// The head kernels for CPUs with AVX2, chosen at run time; compiled without contraction into fused
// multiply-adds so that they give the baseline's sums.
#define NAM_VEC_BYTES 32
#include "head_kernels_impl.h"

namespace nam
{
namespace head
{

RowFn rowAvx2()
{
  return headRow;
}

} // namespace head
} // namespace nam
