#include "convnet.h"

#include <cmath>
#include <cstring>

#include "NAM/activations.h"
#include "json_util.h"
#include "kernels.h"

namespace nam
{
namespace convnet
{

namespace
{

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
  }

  long GetPrewarmSamples() const override
  {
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
    int maxC = NumInputChannels();
    for (Block& b : mBlocks)
    {
      b.hist.init(b.in, b.dilation, mBlock);
      maxC = std::max(maxC, b.out);
    }
    mA.assign(static_cast<std::size_t>(maxC) * mBlock, 0.0f);
    mB.assign(static_cast<std::size_t>(maxC) * mBlock, 0.0f);
  }

  void processChunk(const float* const* input, float* const* output, int n) override
  {
    const long st = mBlock;
    float* x = mA.data();
    float* y = mB.data();
    for (int c = 0; c < NumInputChannels(); ++c)
      std::memcpy(x + c * st, input[c], sizeof(float) * static_cast<std::size_t>(n));
    for (Block& b : mBlocks)
    {
      float* dst = b.hist.prepare(n);
      kernels::copyRows(x, st, dst, b.hist.stride, b.in, n);
      kernels::setBias(y, st, b.out, b.bias.empty() ? nullptr : b.bias.data(), n);
      const std::size_t tap = static_cast<std::size_t>(b.out) * b.in;
      kernels::matmulAcc(b.w.data(), b.out, b.in, dst - b.dilation, b.hist.stride, y, st, n);
      kernels::matmulAcc(b.w.data() + tap, b.out, b.in, dst, b.hist.stride, y, st, n);
      b.hist.advance(n);
      if (!b.scale.empty())
        for (int r = 0; r < b.out; ++r)
        {
          float* row = y + r * st;
          const float s = b.scale[static_cast<std::size_t>(r)], l = b.loc[static_cast<std::size_t>(r)];
          for (int t = 0; t < n; ++t)
            row[t] = row[t] * s + l;
        }
      mAct.apply(y, b.out, st, n);
      std::swap(x, y);
    }
    const int C = mBlocks.back().out;
    for (int o = 0; o < NumOutputChannels(); ++o)
    {
      float* out = output[o];
      const float* wr = mHeadW.data() + static_cast<long>(o) * C;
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
  int mBlock = 1;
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
  if (act.requiredRows() >= 0 && act.requiredRows() != C)
    detail::fail("ConvNet: PReLU needs one slope per channel");

  long expected = 0, history = 0;
  for (std::size_t n = 0; n < dil.size(); ++n)
  {
    const int in = n == 0 ? inCh : C;
    if (in % groups != 0 || C % groups != 0)
      detail::fail("ConvNet: channels are not divisible by " + std::to_string(groups) + " groups");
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
    b.w.assign(2 * static_cast<std::size_t>(C) * b.in, 0.0f);
    const int og = C / groups, ig = b.in / groups;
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
