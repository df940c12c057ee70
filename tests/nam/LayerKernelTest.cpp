// The fused WaveNet layer and ConvNet block kernels of every instruction set this CPU runs: the AVX-512 form
// gives the AVX2 form's samples to the bit (the same sums with the same multiply-adds), and in every form a
// column's result does not depend on how long the block is, so a block cut short of a whole tile gives the
// same samples as the columns of a longer one.
#include "fast_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using nam::fast::Act;

// Repeatable values in [-1, 1), so each kernel form can be given identical buffers.
float noise(std::uint32_t& state)
{
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(static_cast<int>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
}

// Stands in for a custom activation: it rewrites n columns of each row of a tile in place, with
// rows stride values apart. The context pointer is not needed.
void tanhRows(const void*, float* tile, int rows, long stride, int n)
{
  for (int r = 0; r < rows; ++r)
    for (int t = 0; t < n; ++t)
      tile[r * stride + t] = std::tanh(tile[r * stride + t]);
}

struct Form
{
  std::string name;
  const nam::fast::Kernels* kernels;
};

// The baseline form and every wider one this CPU has what the library asks of it for; the AVX2 form second.
std::vector<Form> forms()
{
  // The order matters to the tests: index 1 is taken as the AVX2 form and wider forms start at
  // index 2. With fewer than three entries, the loops over wider forms do nothing.
  std::vector<Form> f{{"baseline", &nam::fast::kernelsDefault()}};
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    f.push_back({"avx2", &nam::fast::kernelsAvx2()});
  // Checked at run time, because calling a kernel with instructions the CPU lacks would end the
  // process.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")
      && __builtin_cpu_supports("avx512vbmi2"))
    f.push_back({"avx512", &nam::fast::kernelsAvx512()});
#endif
  return f;
}

constexpr int kMaxColumns = 160;
// Many lengths sit just below, on and just above multiples of 16, where a block ends in a partly
// filled vector. The last one is the full length.
constexpr int kLengths[] = {1, 7, 15, 16, 17, 31, 47, 48, 49, 64, 97, 128, 139, kMaxColumns};

struct LayerCase
{
  int channels, kernel, dilation, condition;
  bool gated;
  Act act;
};

// One layer's buffers, filled with noise; run() returns the skip and residual rows' first n columns.
class LayerFixture
{
public:
  // The seed depends only on the case, so all forms and lengths run on the same data.
  explicit LayerFixture(const LayerCase& c)
  : mCase(c)
  {
    std::uint32_t state = 777u + static_cast<std::uint32_t>(c.channels * 31 + c.kernel);
    const int C = c.channels, R = c.gated ? 2 * C : C;
    // The oldest tap reaches this far before column 0: kernel 3 with dilation 64 needs 128
    // columns. Every row keeps them in front, and kMaxTile spare columns behind.
    mHistory = static_cast<long>(c.kernel - 1) * c.dilation;
    mStride = mHistory + kMaxColumns + nam::fast::kMaxTile;
    // All buffers draw from one running state, so they differ from each other, and changing the
    // order of the calls changes their contents.
    const auto fill = [&state](std::vector<float>& v, std::size_t size, float scale) {
      v.resize(size);
      for (float& x : v)
        x = scale * noise(state);
    };
    fill(mIn, static_cast<std::size_t>(C * mStride), 1.0f);
    fill(mCond, static_cast<std::size_t>(c.condition * mStride), 1.0f);
    fill(mSkip, static_cast<std::size_t>(C * mStride), 0.5f);
    fill(mW, static_cast<std::size_t>(c.kernel * R * C), 0.6f);
    fill(mBias, static_cast<std::size_t>(R), 0.1f);
    fill(mMix, static_cast<std::size_t>(R * c.condition), 0.8f);
    fill(mW1, static_cast<std::size_t>(C * C), 0.6f);
    fill(mB1, static_cast<std::size_t>(C), 0.1f);
  }

  std::vector<float> run(const nam::fast::Kernels& k, int n) const
  {
    // The skip rows are copied because the kernel writes to them while the fixture must stay
    // unchanged for the next run. The -7 marks output columns that were not written.
    std::vector<float> skip = mSkip, out(mSkip.size(), -7.0f);
    nam::fast::LayerArgs g;
    g.C = mCase.channels;
    g.K = mCase.kernel;
    g.dilation = mCase.dilation;
    g.S = mCase.condition;
    g.gated = mCase.gated;
    g.W = mW.data();
    g.bias = mBias.data();
    g.mix = mMix.data();
    g.W1 = mW1.data();
    g.b1 = mB1.data();
    g.act = mCase.act;
    g.slope = 0.07f;
    g.callback = tanhRows;
    // With the callback activation a gated layer uses the callback for its gate as well; otherwise
    // the gate is a sigmoid.
    g.act2 = mCase.act == Act::Callback ? Act::Callback : Act::Sigmoid;
    // Points at column 0, not at the start of the buffer, so the kernel may index backwards by up
    // to mHistory.
    g.in = mIn.data() + mHistory;
    g.inStride = mStride;
    g.cond = mCond.data() + mHistory;
    g.condStride = mStride;
    g.skip = skip.data() + mHistory;
    g.skipStride = mStride;
    g.out = out.data() + mHistory;
    g.outStride = mStride;
    g.n = n;
    // A channel count with a slot uses the kernel held there; a negative slot means there is none
    // and the general kernel takes over.
    const int slot = nam::fast::slotFor(mCase.channels);
    (slot >= 0 ? k.layer[slot] : k.any)(g);
    std::vector<float> result;
    // Packs the skip rows and then the output rows without gaps, which makes 2 * C rows of n
    // values. Callers have to count the rows that way.
    for (const std::vector<float>* rows : {&skip, &out})
      for (int r = 0; r < mCase.channels; ++r)
        for (int t = 0; t < n; ++t)
          result.push_back((*rows)[static_cast<std::size_t>(r * mStride + mHistory + t)]);
    return result;
  }

private:
  LayerCase mCase;
  long mHistory = 0, mStride = 0;
  std::vector<float> mIn, mCond, mSkip, mW, mBias, mMix, mW1, mB1;
};

// The columns of an n-column result that a kMaxColumns-column one holds: rows of n inside rows of kMaxColumns.
std::vector<float> firstColumns(const std::vector<float>& full, int rows, int n)
{
  std::vector<float> cut;
  for (int r = 0; r < rows; ++r)
    for (int t = 0; t < n; ++t)
      cut.push_back(full[static_cast<std::size_t>(r * kMaxColumns + t)]);
  return cut;
}

// A failed ASSERT returns from this helper only, so the calling loop goes on with the next case.
// Values must be equal, without tolerance.
void expectSame(const std::vector<float>& a, const std::vector<float>& b, const std::string& what)
{
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(a[i], b[i]) << what << " value " << i;
}

// Covers several widths, kernels from 2 to 15, gating, a two-row condition, and each activation in
// at least one layer.
const LayerCase kLayerCases[] = {
  {1, 3, 2, 1, false, Act::Tanh},        {2, 2, 5, 1, true, Act::Tanh},          {3, 6, 41, 1, false, Act::FastTanh},
  {3, 15, 13, 1, false, Act::Tanh},      {3, 3, 7, 2, true, Act::ReLU},          {4, 3, 3, 1, false, Act::LeakyReLU},
  {5, 3, 4, 1, false, Act::Hardtanh},    {5, 2, 8, 1, true, Act::Callback},      {6, 3, 9, 1, false, Act::Sigmoid},
  {8, 3, 16, 1, false, Act::Tanh},       {8, 2, 2, 1, true, Act::FastTanh},      {12, 3, 5, 1, false, Act::ReLU},
  {16, 3, 64, 1, false, Act::Tanh},      {16, 2, 1, 1, true, Act::Callback},
};

std::string describe(const LayerCase& c, const std::string& form, int n)
{
  return form + " C " + std::to_string(c.channels) + " K " + std::to_string(c.kernel) + (c.gated ? " gated" : "") + " act "
         + std::to_string(static_cast<int>(c.act)) + " n " + std::to_string(n);
}
} // namespace

TEST(LayerKernel, ShortBlocksGiveTheColumnsOfLongerOnesInEveryForm)
{
  for (const LayerCase& c : kLayerCases)
  {
    const LayerFixture fixture(c);
    for (const Form& form : forms())
    {
      // The reference is the same form at full length, so this test compares no form with another.
      const std::vector<float> full = fixture.run(*form.kernels, kMaxColumns);
      for (const int n : kLengths)
        expectSame(fixture.run(*form.kernels, n), firstColumns(full, 2 * c.channels, n), describe(c, form.name, n));
    }
  }
}

TEST(LayerKernel, WiderFormsGiveTheAvx2FormsSamples)
{
  const std::vector<Form> all = forms();
  for (const LayerCase& c : kLayerCases)
  {
    const LayerFixture fixture(c);
    // Starts behind the baseline and AVX2 forms; the baseline is left out because its rounding
    // need not match theirs.
    for (std::size_t f = 2; f < all.size(); ++f)
      for (const int n : kLengths)
        expectSame(fixture.run(*all[f].kernels, n), fixture.run(*all[1].kernels, n), describe(c, all[f].name, n));
  }
}

namespace
{
// One convolution block; affine selects whether the scale and offset are applied to the result.
struct ConvCase
{
  int in, out, kernel, dilation;
  bool affine;
  Act act;
};

std::vector<float> runConv(const nam::fast::Kernels& k, const ConvCase& c, int n)
{
  // Reseeded on each call, so repeated calls for one case work on identical data whatever the form
  // or length.
  std::uint32_t state = 4242u + static_cast<std::uint32_t>(c.out);
  const long history = static_cast<long>(c.kernel - 1) * c.dilation;
  const long stride = history + kMaxColumns + nam::fast::kMaxTile;
  std::vector<float> in(static_cast<std::size_t>(c.in * stride)), w(static_cast<std::size_t>(c.kernel * c.out * c.in));
  std::vector<float> bias(static_cast<std::size_t>(c.out)), scale(bias.size()), loc(bias.size());
  // Scale and offset are filled even when the case does not use them.
  for (auto* v : {&in, &w, &bias, &scale, &loc})
    for (float& x : *v)
      x = noise(state);
  std::vector<float> out(static_cast<std::size_t>(c.out * stride), -7.0f);
  nam::fast::ConvArgs g;
  g.I = c.in;
  g.O = c.out;
  g.K = c.kernel;
  g.dilation = c.dilation;
  g.W = w.data();
  g.bias = bias.data();
  // Null pointers tell the kernel to leave out the scale and offset step; the bias is passed in
  // both cases.
  g.scale = c.affine ? scale.data() : nullptr;
  g.loc = c.affine ? loc.data() : nullptr;
  g.act = c.act;
  g.slope = 0.05f;
  g.callback = tanhRows;
  g.in = in.data() + history;
  g.inStride = stride;
  // Unlike the input, the output has no history in front, so column 0 is the start of each row.
  g.out = out.data();
  g.outStride = stride;
  g.n = n;
  // The slot follows the number of outputs, not inputs, with the general kernel as the fallback.
  const int slot = nam::fast::slotFor(c.out);
  (slot >= 0 ? k.conv[slot] : k.convAny)(g);
  std::vector<float> result;
  for (int r = 0; r < c.out; ++r)
    for (int t = 0; t < n; ++t)
      result.push_back(out[static_cast<std::size_t>(r * stride + t)]);
  return result;
}

const ConvCase kConvCases[] = {
  {1, 3, 2, 1, false, Act::Tanh}, {3, 3, 2, 4, true, Act::ReLU},    {4, 4, 2, 8, true, Act::FastTanh},
  {8, 8, 2, 2, false, Act::Tanh}, {5, 5, 2, 3, false, Act::Callback}, {16, 16, 2, 16, true, Act::LeakyReLU},
};
} // namespace

TEST(ConvKernel, EveryFormKeepsItsColumnsAndWiderFormsGiveTheAvx2FormsSamples)
{
  const std::vector<Form> all = forms();
  for (const ConvCase& c : kConvCases)
    for (std::size_t f = 0; f < all.size(); ++f)
    {
      const std::vector<float> full = runConv(*all[f].kernels, c, kMaxColumns);
      for (const int n : kLengths)
      {
        const std::string what = all[f].name + " out " + std::to_string(c.out) + " n " + std::to_string(n);
        const std::vector<float> part = runConv(*all[f].kernels, c, n);
        expectSame(part, firstColumns(full, c.out, n), what);
        // The shortened result was just matched with its own form's full run; for wider forms it
        // must also equal the AVX2 result of the same length.
        if (f >= 2)
          expectSame(part, runConv(*all[1].kernels, c, n), what);
      }
    }
}
