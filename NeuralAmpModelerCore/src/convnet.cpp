/*
 * Builds a stack of dilated two-tap convolutions from a configuration and a flat weight list, then
 * runs it block by block. create checks the weight count and history size before it reads the
 * weights in file order. At run time the signal alternates between mA and mB: each block copies
 * its input into its history, convolves into the other buffer and swaps, and a final linear head
 * mixes the channels into the outputs. setMaxBufferSize must run before processChunk, because it
 * allocates those buffers and histories.
 */
#include "convnet.h"

#include <cmath>
#include <cstring>

#include <cstdlib>

#include "NAM/activations.h"
#include "fast_kernels.h"
#include "json_util.h"
#include "kernels.h"

namespace nam
{
namespace convnet
{

namespace
{

const fast::Kernels& pickKernels()
{
  return fast::chosen();
}

// Lets the kernels, which take plain function pointers, reach a Function. ctx must point to one
// that outlives the call; here it is the model's own mAct.
void applyFunction(const void* ctx, float* tile, int rows, long stride, int n)
{
  static_cast<const activations::Function*>(ctx)->apply(tile, rows, stride, n);
}

// Holds either bias or the scale and loc pair; the vectors left empty tell processChunk which step
// to skip.
struct Block
{
  int in = 0, out = 0, dilation = 1;
  std::vector<float> w; // 2 taps x out x in, dense (block-diagonal for groups)
  std::vector<float> bias; // without batch norm
  std::vector<float> scale, loc; // folded batch norm
  kernels::History hist;
};

class ConvNet : public DSP
{
public:
  ConvNet(std::vector<Block> blocks, activations::Function act, std::vector<float> headW, std::vector<float> headB,
          int inCh, int outCh, double rate)
  : DSP(inCh, outCh, rate)
  , mBlocks(std::move(blocks))
  , mAct(std::move(act))
  , mHeadW(std::move(headW))
  , mHeadB(std::move(headB))
  {
    const fast::Kernels& k = pickKernels();
    // Every block has the same output count, so one kernel chosen here serves them all. Sixteen
    // channels use slot 7; five have no slot and use convAny.
    const int C = mBlocks.back().out;
    const int slot = fast::slotFor(C);
    mConv = slot >= 0 ? k.conv[slot] : k.convAny;
    using activations::Kind;
    switch (mAct.kind)
    {
      case Kind::ReLU: mAct0 = fast::Act::ReLU; break;
      case Kind::LeakyReLU: mAct0 = fast::Act::LeakyReLU; break;
      case Kind::FastTanh: mAct0 = fast::Act::FastTanh; break;
      case Kind::Tanh: mAct0 = fast::Act::Tanh; break;
      case Kind::Hardtanh: mAct0 = fast::Act::Hardtanh; break;
      case Kind::Sigmoid: mAct0 = fast::Act::Sigmoid; break;
      // Kinds without a fused form, such as PReLU or SiLU, run through applyFunction after the
      // convolution.
      default: mAct0 = fast::Act::Callback; break;
    }
  }

  long GetPrewarmSamples() const override
  {
    // The receptive field: the current sample plus one dilation per block, so dilations 1, 2 and 4
    // give 8 samples.
    long p = 1;
    for (const Block& b : mBlocks)
      p += b.dilation;
    return p;
  }

protected:
  void setMaxBufferSize(int maxBufferSize) override
  {
    DSP::setMaxBufferSize(maxBufferSize);
    mBlock = std::max(1, maxBufferSize);
    // Kernels write whole vectors and can run past the last sample of a row. The padding keeps
    // that spill out of the next row: a block of 64 gives a stride of 88.
    mStride = mBlock + fast::kMaxTile;
    int maxC = NumInputChannels();
    for (Block& b : mBlocks)
    {
      b.hist.init(b.in, b.dilation, mBlock, fast::kMaxTile);
      // Both work buffers take the widest row count, because after the swaps either one may hold
      // any block's output or the model input.
      maxC = std::max(maxC, b.out);
    }
    mA.assign(static_cast<std::size_t>(maxC) * mStride, 0.0f);
    mB.assign(static_cast<std::size_t>(maxC) * mStride, 0.0f);
  }

  void processChunk(const float* const* input, float* const* output, int n) override
  {
    const long st = mStride;
    float* x = mA.data();
    float* y = mB.data();
    for (int c = 0; c < NumInputChannels(); ++c)
      std::memcpy(x + c * st, input[c], sizeof(float) * static_cast<std::size_t>(n));
    for (Block& b : mBlocks)
    {
      float* dst = b.hist.prepare(n);
      kernels::copyRows(x, st, dst, b.hist.stride, b.in, n);
      fast::ConvArgs g;
      g.I = b.in;
      g.O = b.out;
      // Tap 0 reads the sample one dilation back and tap 1 the current sample.
      g.K = 2;
      g.dilation = b.dilation;
      g.W = b.w.data();
      // A null pointer tells the kernel to leave that step out, so plain and batch-normed blocks
      // share this call.
      g.bias = b.bias.empty() ? nullptr : b.bias.data();
      g.scale = b.scale.empty() ? nullptr : b.scale.data();
      g.loc = b.loc.empty() ? nullptr : b.loc.data();
      g.act = mAct0;
      g.slope = mAct.slope;
      g.callback = applyFunction;
      g.callbackCtx = &mAct;
      g.in = dst;
      g.inStride = b.hist.stride;
      g.out = y;
      g.outStride = st;
      g.n = n;
      mConv(g);
      // Advancing comes after the convolution, which still reads the history through dst.
      b.hist.advance(n);
      // Keeps the newest signal in x, so the head reads the right buffer for odd and even block
      // counts alike.
      std::swap(x, y);
    }
    const int C = mBlocks.back().out;
    for (int o = 0; o < NumOutputChannels(); ++o)
    {
      float* out = output[o];
      const float* wr = mHeadW.data() + static_cast<long>(o) * C;
      // Each output starts at its bias and adds one channel at a time, so the inner loops walk
      // contiguous samples.
      for (int t = 0; t < n; ++t)
        out[t] = mHeadB[static_cast<std::size_t>(o)];
      for (int c = 0; c < C; ++c)
      {
        const float w = wr[c];
        const float* row = x + c * st;
        for (int t = 0; t < n; ++t)
          out[t] += w * row[t];
      }
    }
  }

private:
  std::vector<Block> mBlocks;
  activations::Function mAct;
  std::vector<float> mHeadW, mHeadB;
  fast::ConvFn mConv = nullptr;
  fast::Act mAct0 = fast::Act::Callback;
  int mBlock = 1;
  long mStride = 1;
  std::vector<float> mA, mB;
};

} // namespace

std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>& weights, double sampleRate)
{
  const std::string where = "ConvNet config";
  const int C = detail::getInt(config, "channels", where, 1, detail::kMaxChannels);
  const std::vector<int> dil = detail::getIntArray(config, "dilations", where, 1, detail::kMaxDilation);
  const bool bn = detail::getBool(config, "batchnorm", where);
  activations::Function act = activations::parse(detail::member(config, "activation", where), where + " activation");
  const int groups = detail::getIntOr(config, "groups", where, 1, detail::kMaxChannels, 1);
  const int inCh = detail::getIntOr(config, "in_channels", where, 1, detail::kMaxChannels, 1);
  const int outCh = detail::getIntOr(config, "out_channels", where, 1, detail::kMaxChannels, 1);
  if (dil.empty() || dil.size() > 4096)
    detail::fail("ConvNet: 'dilations' must list between 1 and 4096 blocks");
  // A negative requiredRows means the activation fits any channel count.
  if (act.requiredRows() >= 0 && act.requiredRows() != C)
    detail::fail("ConvNet: PReLU needs one slope per channel");

  long expected = 0, history = 0;
  for (std::size_t n = 0; n < dil.size(); ++n)
  {
    const int in = n == 0 ? inCh : C;
    if (in % groups != 0 || C % groups != 0)
      detail::fail("ConvNet: channels are not divisible by " + std::to_string(groups) + " groups");
    // Batch norm stores four values per channel plus one epsilon per block. A first block with 1
    // input, 16 channels and one group needs 2 * 16 + 65 = 97 weights with it, or 48 without.
    expected += 2L * C * (in / groups) + (bn ? 4L * C + 1 : C);
    history += static_cast<long>(dil[n]) * in;
  }
  expected += static_cast<long>(outCh) * C + outCh;
  if (expected != static_cast<long>(weights.size()))
    detail::fail("ConvNet: weight count mismatch: the configuration needs " + std::to_string(expected)
                 + " weights, the file has " + std::to_string(weights.size()));
  if (history > detail::kMaxHistoryFloats)
    detail::fail("ConvNet: model too large");

  detail::WeightReader r(weights, "ConvNet");
  std::vector<Block> blocks;
  for (std::size_t n = 0; n < dil.size(); ++n)
  {
    Block b;
    b.in = n == 0 ? inCh : C;
    b.out = C;
    b.dilation = dil[n];
    // Zero-filled because the kernel is dense: weights that link different groups are absent from
    // the file and must stay zero.
    b.w.assign(2 * static_cast<std::size_t>(C) * b.in, 0.0f);
    const int og = C / groups, ig = b.in / groups;
    // The file runs by group, output, input and then tap, while storage runs by tap, output and
    // input. With 4 channels in 2 groups, g = 1, i = 0, j = 1, k = 1 lands at (4 + 2) * 4 + 3 =
    // 27.
    for (int g = 0; g < groups; ++g)
      for (int i = 0; i < og; ++i)
        for (int j = 0; j < ig; ++j)
          for (int k = 0; k < 2; ++k)
            b.w[(static_cast<std::size_t>(k) * C + (g * og + i)) * b.in + (g * ig + j)] = r.next();
    if (!bn)
    {
      b.bias.resize(static_cast<std::size_t>(C));
      r.read(b.bias.data(), C);
    }
    else
    {
      std::vector<float> mean(C), var(C), weight(C), bias(C);
      r.read(mean.data(), C);
      r.read(var.data(), C);
      r.read(weight.data(), C);
      r.read(bias.data(), C);
      const float eps = r.next();
      b.scale.resize(static_cast<std::size_t>(C));
      b.loc.resize(static_cast<std::size_t>(C));
      for (int c = 0; c < C; ++c)
      {
        // Folds weight * (x - mean) / sqrt(var + eps) + bias into scale * x + loc. With weight 2,
        // variance 4, eps 0, mean 3 and bias 1, scale is 1 and loc is -2, so x = 5 gives 3 either
        // way.
        b.scale[c] = weight[c] / std::sqrt(eps + var[c]);
        b.loc[c] = bias[c] - b.scale[c] * mean[c];
        // A variance of zero (or below) with no epsilon leaves the folded scale infinite or NaN.
        if (!std::isfinite(b.scale[c]) || !std::isfinite(b.loc[c]))
          detail::fail("ConvNet: batch norm of block " + std::to_string(blocks.size()) + " channel "
                       + std::to_string(c) + " folds to a non-finite scale");
      }
    }
    blocks.push_back(std::move(b));
  }
  std::vector<float> headW(static_cast<std::size_t>(outCh) * C), headB(static_cast<std::size_t>(outCh));
  r.read(headW.data(), static_cast<long>(headW.size()));
  r.read(headB.data(), outCh);
  r.finish();
  return std::make_unique<ConvNet>(std::move(blocks), std::move(act), std::move(headW), std::move(headB), inCh, outCh,
                                   sampleRate);
}

} // namespace convnet
} // namespace nam
