// Small dense kernels on row-per-channel signal blocks (row r of a block at base + r * stride).
// Audio thread: no allocation, no locking.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace nam
{
namespace kernels
{

// Whether the AVX2+FMA forms of the kernels run: the CPU has both and NAM_BASELINE_KERNELS=1 does not ask
// for the baseline forms (which the tests use to cover them on this CPU too).
inline bool useAvx2Kernels()
{
#if defined(NAM_HAVE_AVX2_KERNELS)
  const char* baseline = std::getenv("NAM_BASELINE_KERNELS");
  return !(baseline && baseline[0] == '1') && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// Whether the AVX-512 forms (where a kernel has one) run instead of the AVX2 ones: the AVX2 forms run and
// the CPU has AVX-512 with VBMI2, unless NAM_AVX2_KERNELS=1 keeps to AVX2 (for the tests). Without VBMI2
// stand the Intel CPUs that lower every core's clock under 512-bit arithmetic, which would slow the rest
// of the host's work more than the kernels gain.
inline bool useAvx512Kernels()
{
#if defined(NAM_HAVE_AVX512_KERNELS)
  const char* avx2 = std::getenv("NAM_AVX2_KERNELS");
  return useAvx2Kernels() && !(avx2 && avx2[0] == '1') && __builtin_cpu_supports("avx512f")
         && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")
         && __builtin_cpu_supports("avx512vbmi2");
#else
  return false;
#endif
}

// Y += W * X for a dense O x I row-major W over n columns. Zero weights (the off-diagonal blocks
// of grouped layers) are skipped.
inline void matmulAcc(const float* W, int O, int I, const float* X, long xs, float* Y, long ys, int n)
{
  for (int o = 0; o < O; ++o)
  {
    float* __restrict y = Y + o * ys;
    const float* wr = W + static_cast<long>(o) * I;
    for (int i = 0; i < I; ++i)
    {
      const float w = wr[i];
      if (w == 0.0f)
        continue;
      const float* __restrict x = X + i * xs;
      for (int t = 0; t < n; ++t)
        y[t] += w * x[t];
    }
  }
}

// Rows of Y set to the bias (or zero without one).
inline void setBias(float* Y, long ys, int O, const float* bias, int n)
{
  for (int o = 0; o < O; ++o)
  {
    float* y = Y + o * ys;
    const float b = bias ? bias[o] : 0.0f;
    for (int t = 0; t < n; ++t)
      y[t] = b;
  }
}

inline void copyRows(const float* X, long xs, float* Y, long ys, int rows, int n)
{
  for (int r = 0; r < rows; ++r)
    std::memcpy(Y + r * ys, X + r * xs, sizeof(float) * static_cast<std::size_t>(n));
}

inline void addRows(const float* X, long xs, float* Y, long ys, int rows, int n)
{
  for (int r = 0; r < rows; ++r)
  {
    const float* __restrict x = X + r * xs;
    float* __restrict y = Y + r * ys;
    for (int t = 0; t < n; ++t)
      y[t] += x[t];
  }
}

// Past input of a causal convolution: `rows` rows of `cap` columns (row stride `stride`, which
// adds `pad` spare columns so vector kernels may run past the block end); the newest block is
// written at pos and the `hist` columns before it are the past. When the end is reached the past
// is moved back to the front, so reads are always contiguous.
struct History
{
  int rows = 0;
  long hist = 0;
  long cap = 0;
  long stride = 0;
  long pos = 0;
  std::vector<float> data;

  void init(int nRows, long nHist, int maxBlock, int pad = 0)
  {
    rows = nRows;
    hist = nHist;
    const long block = std::max(1, maxBlock);
    cap = hist + std::max(4 * block, hist);
    stride = cap + pad;
    data.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride), 0.0f);
    pos = hist;
  }
  void clear()
  {
    std::fill(data.begin(), data.end(), 0.0f);
    pos = hist;
  }
  // Column where the next n samples go (valid until advance).
  float* prepare(int n)
  {
    if (pos + n > cap)
    {
      for (int r = 0; r < rows; ++r)
      {
        float* row = data.data() + r * stride;
        std::memmove(row, row + pos - hist, sizeof(float) * static_cast<std::size_t>(hist));
      }
      pos = hist;
    }
    return data.data() + pos;
  }
  void advance(int n) { pos += n; }
};

} // namespace kernels
} // namespace nam
