// The WaveNet head's row kernels of both instruction sets against the sum written out term by term: the
// same samples to the bit, for lengths around the kernels' run of columns.
#include "head_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// A linear congruential generator whose unsigned state wraps by definition, so every run gets the
// same values. The upper 24 bits are centred and scaled to [-1, 1): 0 gives -1 and 1 << 23 gives
// 0.
float noise(std::uint32_t& state)
{
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(static_cast<int>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
}
} // namespace

TEST(HeadKernel, BothInstructionSetsGiveTheTermByTermSums)
{
  // The history equals the largest term offset, 15 * 3 = 45, so column 0 can still be read that
  // far back.
  constexpr int kRows = 3, kHistory = 45, kMaxColumns = 160;
  constexpr long kStride = kHistory + kMaxColumns + nam::head::kRun;
  std::uint32_t state = 12345u;
  std::vector<float> skip(static_cast<std::size_t>(kRows * kStride));
  for (float& v : skip)
    v = noise(state);
  std::vector<nam::head::Term> terms;
  // Terms run from the oldest offset to offset 0. Float addition depends on order, so the sum
  // below follows the same sequence.
  for (int k = 0; k < 16; ++k)
    for (int r = 0; r < kRows; ++r)
      terms.push_back({r, static_cast<long>(15 - k) * 3, 0.2f * noise(state)});
  const float bias = 0.0137f;
  const float* start = skip.data() + kHistory;

  std::vector<nam::head::RowFn> kernels{nam::head::rowDefault()};
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2"))
    kernels.push_back(nam::head::rowAvx2());
#endif
  for (const int n : {1, 23, 24, 25, 47, 96, 97, 128, 139, kMaxColumns})
  {
    std::vector<float> expected(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t)
    {
      float acc = bias;
      for (const auto& term : terms)
      {
        // Product and sum are separate statements: a fused multiply-add rounds once, not twice,
        // and could change the last bit of an exact comparison.
        const float product = term.w * start[term.row * kStride + t - term.offset];
        acc += product;
      }
      expected[static_cast<std::size_t>(t)] = acc;
    }
    for (std::size_t k = 0; k < kernels.size(); ++k)
    {
      // Has kRun spare columns behind the n that are checked.
      std::vector<float> y(static_cast<std::size_t>(n + nam::head::kRun), -1.0f);
      kernels[k](terms.data(), static_cast<int>(terms.size()), bias, start, kStride, y.data(), n);
      for (int t = 0; t < n; ++t)
        ASSERT_EQ(y[static_cast<std::size_t>(t)], expected[static_cast<std::size_t>(t)]) << "kernel " << k << " n " << n << " column " << t;
    }
  }
}
