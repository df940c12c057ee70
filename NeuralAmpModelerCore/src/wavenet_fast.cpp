/*
 * Runs plain WaveNet shapes through layer kernels picked by channel count. The constructor
 * prepares one argument record per layer and turns each head convolution into lists of non-zero
 * terms. While processing, each layer writes its output straight into the next layer's history and
 * adds to a skip sum that lives in the head's history, which avoids copies between steps.
 * fastEligible decides which models may come here, and the code relies on its conditions, such as
 * a bottleneck as wide as the channels. setMaxBufferSize must size the buffers before the first
 * block.
 */
#include "wavenet_fast.h"

#include <cstdlib>
#include <cstring>

#include "fast_kernels.h"
#include "head_kernels.h"
#include "kernels.h"

namespace nam
{
namespace wavenet
{

namespace
{

const fast::Kernels& pickKernels()
{
  return fast::chosen();
}

void applyFunction(const void* ctx, float* tile, int rows, long stride, int n)
{
  // The context is the Function whose address the constructor stored in the layer's arguments.
  static_cast<const activations::Function*>(ctx)->apply(tile, rows, stride, n);
}

// The kernels' own form of an activation, Callback where they have none (then the Function is
// applied to each tile through applyFunction).
fast::Act actFor(const activations::Function& f, float& slope)
{
  using activations::Kind;
  // Slope is written only for the leaky forms and otherwise keeps its value. A PReLU without
  // per-channel slopes is the same as a leaky ReLU; one with them needs the callback, as the
  // kernel form takes a single slope.
  switch (f.kind)
  {
    case Kind::ReLU: return fast::Act::ReLU;
    case Kind::LeakyReLU: slope = f.slope; return fast::Act::LeakyReLU;
    case Kind::PReLU:
      if (f.slopes.empty())
      {
        slope = f.slope;
        return fast::Act::LeakyReLU;
      }
      return fast::Act::Callback;
    case Kind::FastTanh: return fast::Act::FastTanh;
    case Kind::Tanh: return fast::Act::Tanh;
    case Kind::Hardtanh: return fast::Act::Hardtanh;
    case Kind::Sigmoid: return fast::Act::Sigmoid;
    default: return fast::Act::Callback;
  }
}

head::RowFn pickHead()
{
#if defined(NAM_HAVE_AVX2_KERNELS)
  if (kernels::useAvx2Kernels())
    return head::rowAvx2();
#endif
  return head::rowDefault();
}

static_assert(head::kRun <= fast::kMaxTile, "the head's runs must fit the rows' padding");

// The head's non-zero weights of each output row as terms, taps in order and within a tap the skip rows in
// order: the order in which one pass per tap adds them, so the same sums.
std::vector<std::vector<head::Term>> headTerms(const Conv1DW& hw)
{
  // Each term holds the skip row, how many samples to look back and the weight. With kernel 3 and
  // dilation 2, tap 0 looks back 4 samples. A row whose weights are all zero gets an empty list,
  // leaving only its bias.
  std::vector<std::vector<head::Term>> rows(static_cast<std::size_t>(hw.out));
  const std::size_t tap = static_cast<std::size_t>(hw.out) * hw.in;
  for (int o = 0; o < hw.out; ++o)
    for (int k = 0; k < hw.kernel; ++k)
    {
      const float* wr = hw.w.data() + k * tap + static_cast<std::size_t>(o) * hw.in;
      for (int i = 0; i < hw.in; ++i)
        if (wr[i] != 0.0f)
          rows[static_cast<std::size_t>(o)].push_back({i, static_cast<long>(hw.kernel - 1 - k) * hw.dilation, wr[i]});
    }
  return rows;
}

class FastWaveNet : public DSP
{
public:
  FastWaveNet(WaveNetW params, double sampleRate)
  : DSP(params.inChannels, params.outChannels(), sampleRate)
  , mW(std::move(params))
  , mKernels(pickKernels())
  , mHead(pickHead())
  {
    mArrays.resize(mW.arrays.size());
    for (std::size_t a = 0; a < mW.arrays.size(); ++a)
    {
      const ArrayW& aw = mW.arrays[a];
      Array& st = mArrays[a];
      st.headTerms = headTerms(aw.head);
      // A negative slot means there is no kernel for exactly this width, so the one for any width
      // is used.
      const int slot = fast::slotFor(aw.cfg.channels);
      st.fn = slot >= 0 ? mKernels.layer[slot] : mKernels.any;
      for (const LayerW& L : aw.layers)
      {
        // The record keeps raw pointers into mW, so it is filled only after params has moved
        // there, and the weights in mW must not be reallocated afterwards. The block's pointers
        // and length are added in processChunk.
        fast::LayerArgs g;
        g.C = aw.cfg.channels;
        g.K = L.kernel;
        g.dilation = L.dilation;
        g.S = aw.cfg.conditionSize;
        g.W = L.conv.w.data();
        g.bias = L.conv.b.data();
        g.mix = L.mixin.w.data();
        g.W1 = L.layer1x1.w.data();
        g.b1 = L.layer1x1.b.data();
        g.gated = L.gating == Gating::Gated;
        g.act = actFor(L.act, g.slope);
        g.callback = applyFunction;
        g.callbackCtx = &L.act;
        if (g.gated)
        {
          float unused = 0.0f;
          // The second activation is either the built-in sigmoid or the callback. Its slope is
          // dropped because the callback reads it from the Function itself.
          g.act2 = actFor(L.secondary, unused) == fast::Act::Sigmoid ? fast::Act::Sigmoid : fast::Act::Callback;
          g.callback2Ctx = &L.secondary;
        }
        st.args.push_back(g);
      }
    }
  }

  long GetPrewarmSamples() const override { return 1 + mW.receptiveField(); }

protected:
  void setMaxBufferSize(int maxBufferSize) override
  {
    DSP::setMaxBufferSize(maxBufferSize);
    const int M = std::max(1, maxBufferSize);
    // Rows get kMaxTile floats of padding so that kernels working in whole tiles can run past n
    // without touching the next row.
    mStride = M + fast::kMaxTile;
    const std::size_t st = static_cast<std::size_t>(mStride);
    for (std::size_t a = 0; a < mW.arrays.size(); ++a)
    {
      const ArrayW& aw = mW.arrays[a];
      Array& s = mArrays[a];
      s.hist.resize(aw.layers.size());
      for (std::size_t l = 0; l < aw.layers.size(); ++l)
        s.hist[l].init(aw.cfg.channels, aw.layers[l].conv.history(), M, fast::kMaxTile);
      s.head.init(aw.cfg.channels, aw.head.history(), M, fast::kMaxTile);
      s.out.assign(static_cast<std::size_t>(aw.cfg.channels) * st, 0.0f);
      s.headOut.assign(static_cast<std::size_t>(aw.cfg.headOut) * st, 0.0f);
    }
    mIn.assign(static_cast<std::size_t>(mW.inChannels) * st, 0.0f);
  }

  void processChunk(const float* const* input, float* const* output, int n) override
  {
    const long st = mStride;
    for (int c = 0; c < mW.inChannels; ++c)
      std::memcpy(mIn.data() + c * st, input[c], sizeof(float) * static_cast<std::size_t>(n));
    const float* X = mIn.data();
    long xs = st;
    const float* prevHead = nullptr;
    for (std::size_t a = 0; a < mW.arrays.size(); ++a)
    {
      const ArrayW& aw = mW.arrays[a];
      Array& s = mArrays[a];
      const int C = aw.cfg.channels;
      // The rechannelled input is written directly into the first layer's history, so that layer
      // needs no copy of its own.
      float* h0 = s.hist[0].prepare(n);
      const long hs0 = s.hist[0].stride;
      kernels::setBias(h0, hs0, C, nullptr, n);
      kernels::matmulAcc(aw.rechannel.w.data(), C, aw.cfg.inputSize, X, xs, h0, hs0, n);
      // The layers add straight into the head's history. It therefore has to be prepared before
      // the first layer and set to the previous head output or zero.
      float* skip = s.head.prepare(n);
      if (prevHead)
        kernels::copyRows(prevHead, st, skip, s.head.stride, C, n);
      else
        kernels::setBias(skip, s.head.stride, C, nullptr, n);
      const std::size_t L = aw.layers.size();
      for (std::size_t l = 0; l < L; ++l)
      {
        // The record is copied so that the prepared one stays unchanged between blocks.
        fast::LayerArgs g = s.args[l];
        kernels::History& h = s.hist[l];
        // This is the block just written by the previous layer, or by the rechannel step for the
        // first one.
        g.in = h.data.data() + h.pos;
        g.inStride = h.stride;
        // Models with a condition model never reach this engine, so the conditioning is the raw
        // input.
        g.cond = mIn.data();
        g.condStride = st;
        g.skip = skip;
        g.skipStride = s.head.stride;
        if (l + 1 < L)
        {
          // The next history has to be prepared before this kernel runs, since it is the output
          // target. It is advanced only after its own layer has read it.
          g.out = s.hist[l + 1].prepare(n);
          g.outStride = s.hist[l + 1].stride;
        }
        else
        {
          g.out = s.out.data();
          g.outStride = st;
        }
        g.n = n;
        s.fn(g);
        h.advance(n);
      }
      float* ho = s.headOut.data();
      for (int o = 0; o < aw.head.out; ++o)
      {
        const auto& terms = s.headTerms[static_cast<std::size_t>(o)];
        mHead(terms.data(), static_cast<int>(terms.size()), aw.head.bias ? aw.head.b[static_cast<std::size_t>(o)] : 0.0f,
              skip, s.head.stride, ho + o * st, n);
      }
      // The head looks back from skip, so its history advances only once all output rows are done.
      s.head.advance(n);
      // The next array reads the last layer's output from s.out, which uses the common stride
      // rather than a history's.
      X = s.out.data();
      xs = st;
      prevHead = ho;
    }
    for (int c = 0; c < NumOutputChannels(); ++c)
    {
      // No post stages follow here, so the last head output only needs scaling.
      const float* h = prevHead + c * st;
      float* o = output[c];
      for (int t = 0; t < n; ++t)
        o[t] = mW.headScale * h[t];
    }
  }

private:
  struct Array
  {
    fast::LayerFn fn = nullptr;
    std::vector<fast::LayerArgs> args;
    std::vector<kernels::History> hist; // input of each layer
    kernels::History head; // skip sum, the head's input
    std::vector<float> out, headOut;
    std::vector<std::vector<head::Term>> headTerms; // per output row
  };

  WaveNetW mW;
  const fast::Kernels& mKernels;
  head::RowFn mHead;
  long mStride = 1;
  std::vector<Array> mArrays;
  std::vector<float> mIn;
};

} // namespace

bool fastEligible(const WaveNetW& p)
{
  // Each test rules out a feature that FastWaveNet has no code for: post stages, widths beyond the
  // kernels, a separate bottleneck, grouped convolutions, a head projection, FiLM and blended
  // gating. A new format option must be tested here too, or the fast engine would ignore it.
  if (p.hasPostHead)
    return false;
  for (const ArrayW& a : p.arrays)
  {
    const ArrayCfg& c = a.cfg;
    if ((fast::slotFor(c.channels) < 0 && c.channels > fast::kMaxAnyChannels) || c.bottleneck != c.channels || !c.layer1x1Active || c.layer1x1Groups != 1
        || c.head1x1Active || c.groupsInput != 1 || c.groupsMixin != 1)
      return false;
    for (const FilmCfg& f : c.film)
      if (f.active)
        return false;
    for (const LayerW& l : a.layers)
      if (l.gating == Gating::Blended)
        return false;
  }
  return true;
}

std::unique_ptr<DSP> createFast(WaveNetW params, double sampleRate)
{
  // Does not test the shape itself, so callers must have checked fastEligible first.
  return std::make_unique<FastWaveNet>(std::move(params), sampleRate);
}

} // namespace wavenet
} // namespace nam
