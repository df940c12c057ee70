/*
 * Runs a WaveNet block by block and builds the engine that suits a parsed model. A block passes
 * through the layer arrays in turn: each array hands its layer output to the next as input and its
 * head output as the start of the next skip sum. The last head output is scaled, sent through the
 * optional post stages and copied out. Buffers are flat, with row r at r * mBlock, and are sized
 * in setMaxBufferSize, which must run before processing. create parses the config and chooses
 * between this engine, the specialised one and a set of sliced variants.
 */
#include "wavenet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "json_util.h"
#include "loader.h"

namespace nam
{
namespace wavenet
{

using kernels::addRows;
using kernels::copyRows;
using kernels::matmulAcc;
using kernels::setBias;

// The base class is initialised first, so it reads the channel counts before params is moved into
// mW.
WaveNet::WaveNet(WaveNetW params, std::unique_ptr<DSP> condition, double expectedSampleRate)
: DSP(params.inChannels, params.outChannels(), expectedSampleRate)
, mW(std::move(params))
, mCondition(std::move(condition))
{
  // Without a condition model the layers are conditioned on the raw input, so its channel count
  // applies.
  mCondRows = mCondition ? mCondition->NumOutputChannels() : mW.inChannels;
  mArrays.resize(mW.arrays.size());
  mPostHist.resize(mW.postStages.size());
}

long WaveNet::GetPrewarmSamples() const
{
  // The condition model has to settle before its output is meaningful to the layers, so its
  // warm-up is added to this network's receptive field.
  return (mCondition ? mCondition->GetPrewarmSamples() : 1) + mW.receptiveField();
}

void WaveNet::SetPrewarmOnReset(bool value)
{
  DSP::SetPrewarmOnReset(value);
  if (mCondition)
    mCondition->SetPrewarmOnReset(value);
}

void WaveNet::setMaxBufferSize(int maxBufferSize)
{
  DSP::setMaxBufferSize(maxBufferSize);
  const int M = std::max(1, maxBufferSize);
  mBlock = M;
  const std::size_t m = static_cast<std::size_t>(M);
  // The scratch buffers are shared by all arrays and layers, so each is sized for the widest user.
  // The x, skip and headOut buffers stay per array because the next array still reads them.
  int maxGB = 1, maxC = 1, maxFilm = 1, maxH1 = 1;
  for (std::size_t i = 0; i < mW.arrays.size(); ++i)
  {
    const ArrayW& a = mW.arrays[i];
    ArrayState& st = mArrays[i];
    st.layers.resize(a.layers.size());
    for (std::size_t l = 0; l < a.layers.size(); ++l)
    {
      const LayerW& L = a.layers[l];
      st.layers[l].conv.init(L.conv.in, L.conv.history(), M);
      maxGB = std::max(maxGB, L.conv.out);
      // The conv output is counted rather than f.dim, since it also holds the shift rows when a
      // shift is used.
      for (const FiLMW& f : L.film)
        if (f.active)
          maxFilm = std::max(maxFilm, f.conv.out);
    }
    st.head.init(a.head.in, a.head.history(), M);
    st.x.assign(static_cast<std::size_t>(a.cfg.channels) * m, 0.0f);
    st.skip.assign(static_cast<std::size_t>(a.cfg.skipWidth()) * m, 0.0f);
    st.headOut.assign(static_cast<std::size_t>(a.cfg.headOut) * m, 0.0f);
    maxC = std::max(maxC, a.cfg.channels);
    maxH1 = std::max(maxH1, a.cfg.head1x1Out);
  }
  // The post buffers first receive the scaled head output, so the last array's head width sets the
  // minimum.
  int maxPost = mW.arrays.back().cfg.headOut;
  for (std::size_t j = 0; j < mW.postStages.size(); ++j)
  {
    mPostHist[j].init(mW.postStages[j].in, mW.postStages[j].history(), M);
    maxPost = std::max(maxPost, mW.postStages[j].out);
  }
  mIn.assign(static_cast<std::size_t>(mW.inChannels) * m, 0.0f);
  mCond.assign(mCondition ? static_cast<std::size_t>(mCondRows) * m : 0, 0.0f);
  mZ.assign(static_cast<std::size_t>(maxGB) * m, 0.0f);
  mV.assign(static_cast<std::size_t>(maxGB) * m, 0.0f);
  mFilm.assign(static_cast<std::size_t>(maxFilm) * m, 0.0f);
  mR.assign(static_cast<std::size_t>(maxC) * m, 0.0f);
  mX1.assign(static_cast<std::size_t>(maxC) * m, 0.0f);
  mS1.assign(static_cast<std::size_t>(mCondRows) * m, 0.0f);
  mK.assign(static_cast<std::size_t>(maxH1) * m, 0.0f);
  mPostA.assign(static_cast<std::size_t>(maxPost) * m, 0.0f);
  mPostB.assign(static_cast<std::size_t>(maxPost) * m, 0.0f);
  if (mCondition)
  {
    // The parent's prewarm warms the condition model too; its own Reset only sizes it.
    const bool flag = mCondition->GetPrewarmOnReset();
    mCondition->SetPrewarmOnReset(false);
    mCondition->Reset(mExternalSampleRate, maxBufferSize);
    mCondition->SetPrewarmOnReset(flag);
  }
}

void WaveNet::film(const FiLMW& f, float* y, const float* s, int n)
{
  // Computes scale rows, and optionally shift rows, from the conditioning s and applies them to y
  // in place. With dim = 2 and a shift, rows 0 and 1 of mFilm are scales and rows 2 and 3 are
  // shifts.
  const long st = mBlock;
  setBias(mFilm.data(), st, f.conv.out, f.conv.b.data(), n);
  matmulAcc(f.conv.w.data(), f.conv.out, f.conv.in, s, st, mFilm.data(), st, n);
  for (int r = 0; r < f.dim; ++r)
  {
    float* __restrict yr = y + r * st;
    const float* __restrict g = mFilm.data() + r * st;
    if (f.shift)
    {
      const float* __restrict b = mFilm.data() + (r + f.dim) * st;
      for (int t = 0; t < n; ++t)
        yr[t] = yr[t] * g[t] + b[t];
    }
    else
      for (int t = 0; t < n; ++t)
        yr[t] *= g[t];
  }
}

void WaveNet::conv1d(const Conv1DW& w, kernels::History& h, const float* x, long xs, float* y, int n)
{
  // The block is first written into the history, so the taps can reach back into earlier blocks
  // through one continuous row.
  float* dst = h.prepare(n);
  copyRows(x, xs, dst, h.stride, w.in, n);
  setBias(y, mBlock, w.out, w.bias ? w.b.data() : nullptr, n);
  const std::size_t tap = static_cast<std::size_t>(w.out) * w.in;
  for (int k = 0; k < w.kernel; ++k)
  {
    // Tap 0 is the oldest sample and the last tap the current one: kernel 3 with dilation 4 reads
    // 8, 4 and 0 samples back.
    const long off = static_cast<long>(w.kernel - 1 - k) * w.dilation;
    matmulAcc(w.w.data() + k * tap, w.out, w.in, dst - off, h.stride, y, mBlock, n);
  }
  // Advancing comes last, as dst must stay at the current block while the taps read it. Each
  // history needs exactly one prepare and advance per block, or its past samples lose step.
  h.advance(n);
}

void WaveNet::processChunk(const float* const* input, float* const* output, int n)
{
  // Needs n to be no larger than mBlock, because rows are mBlock floats apart and a longer block
  // would run into the next row.
  const long st = mBlock;
  for (int c = 0; c < mW.inChannels; ++c)
    std::memcpy(mIn.data() + c * st, input[c], sizeof(float) * static_cast<std::size_t>(n));
  const float* s = mIn.data();
  if (mCondition)
  {
    // The condition model takes one pointer per channel, so these point at the rows of the flat
    // buffers.
    const float* inPtrs[64];
    float* outPtrs[64];
    for (int c = 0; c < mW.inChannels && c < 64; ++c)
      inPtrs[c] = mIn.data() + c * st;
    for (int c = 0; c < mCondRows && c < 64; ++c)
      outPtrs[c] = mCond.data() + c * st;
    mCondition->processFloat(inPtrs, outPtrs, n);
    s = mCond.data();
  }

  // The first array takes the raw input even with a condition model; s is only the side input, and
  // it is the same for every array.
  const float* X = mIn.data();
  const float* prevHead = nullptr;
  for (std::size_t ai = 0; ai < mW.arrays.size(); ++ai)
  {
    const ArrayW& a = mW.arrays[ai];
    ArrayState& as = mArrays[ai];
    const ArrayCfg& c = a.cfg;
    float* x = as.x.data();
    float* skip = as.skip.data();
    // matmulAcc only adds, so the target is cleared first.
    setBias(x, st, c.channels, nullptr, n);
    matmulAcc(a.rechannel.w.data(), c.channels, c.inputSize, X, st, x, st, n);
    // From the second array on, the skip sum continues from the previous head output. This relies
    // on that head being exactly as wide as this array's skip sum.
    if (prevHead)
      copyRows(prevHead, st, skip, st, c.skipWidth(), n);
    else
      setBias(skip, st, c.skipWidth(), nullptr, n);

    for (std::size_t li = 0; li < a.layers.size(); ++li)
    {
      const LayerW& L = a.layers[li];
      const int B = c.bottleneck;
      const int gb = L.conv.out;
      float* z = mZ.data();
      const float* convIn = x;
      if (L.film[kConvPre].active)
      {
        // The modulation works in place and x is still needed for the residual sum, so a copy is
        // modulated.
        copyRows(x, st, mX1.data(), st, c.channels, n);
        film(L.film[kConvPre], mX1.data(), s, n);
        convIn = mX1.data();
      }
      conv1d(L.conv, as.layers[li].conv, convIn, st, z, n);
      if (L.film[kConvPost].active)
        film(L.film[kConvPost], z, s, n);
      const float* s1 = s;
      if (L.film[kMixinPre].active)
      {
        // Later layers read the same s, so it is copied before being modulated.
        copyRows(s, st, mS1.data(), st, mCondRows, n);
        film(L.film[kMixinPre], mS1.data(), s, n);
        s1 = mS1.data();
      }
      if (L.film[kMixinPost].active)
      {
        // This modulation must touch only the conditioning part, so that part is built separately
        // in mV and then added. Otherwise it can be accumulated straight into z.
        setBias(mV.data(), st, gb, nullptr, n);
        matmulAcc(L.mixin.w.data(), gb, L.mixin.in, s1, st, mV.data(), st, n);
        film(L.film[kMixinPost], mV.data(), s, n);
        addRows(mV.data(), st, z, st, gb, n);
      }
      else
        matmulAcc(L.mixin.w.data(), gb, L.mixin.in, s1, st, z, st, n);
      if (L.film[kActPre].active)
        film(L.film[kActPre], z, s, n);

      // Z holds gb rows. The gated and blended modes use the first B as signal and the next B as
      // control, and leave their result in the first B, which is all that the sums below read.
      switch (L.gating)
      {
        case Gating::None: L.act.apply(z, B, st, n); break;
        case Gating::Gated:
          L.act.apply(z, B, st, n);
          L.secondary.apply(z + B * st, B, st, n);
          for (int r = 0; r < B; ++r)
          {
            float* __restrict top = z + r * st;
            const float* __restrict bot = z + (r + B) * st;
            for (int t = 0; t < n; ++t)
              top[t] *= bot[t];
          }
          break;
        case Gating::Blended:
          L.secondary.apply(z + B * st, B, st, n);
          for (int r = 0; r < B; ++r)
          {
            float* __restrict top = z + r * st;
            const float* __restrict alpha = z + (r + B) * st;
            for (int t = 0; t < n; ++t)
            {
              // The activation is computed per sample because the value before it is needed too.
              // With alpha = 0.25, pre = 2 and act = 0.9, the result is 0.225 + 1.5 = 1.725.
              const float pre = top[t];
              const float act = L.act.scalar(pre, r);
              top[t] = alpha[t] * act + (1.0f - alpha[t]) * pre;
            }
          }
          break;
      }
      if (L.film[kActPost].active)
        film(L.film[kActPost], z, s, n);

      if (c.layer1x1Active)
      {
        float* r = mR.data();
        setBias(r, st, c.channels, L.layer1x1.b.data(), n);
        matmulAcc(L.layer1x1.w.data(), c.channels, B, z, st, r, st, n);
        if (L.gating == Gating::Blended && L.film[kLayer1x1Post].active)
          film(L.film[kLayer1x1Post], r, s, n);
        // The residual goes into x in place, so the next layer reads the updated rows.
        addRows(r, st, x, st, c.channels, n);
      }
      // Each layer adds to the skip sum, either through its own projection or directly with its B
      // rows.
      if (c.head1x1Active)
      {
        float* k = mK.data();
        setBias(k, st, c.head1x1Out, L.head1x1.b.data(), n);
        matmulAcc(L.head1x1.w.data(), c.head1x1Out, B, z, st, k, st, n);
        if (L.film[kHead1x1Post].active)
          film(L.film[kHead1x1Post], k, s, n);
        addRows(k, st, skip, st, c.head1x1Out, n);
      }
      else
        addRows(z, st, skip, st, B, n);
    }
    conv1d(a.head, as.head, skip, st, as.headOut.data(), n);
    // Both pointers refer to buffers owned by this array, so they stay valid while the next array
    // fills its own.
    X = x;
    prevHead = as.headOut.data();
  }

  const int lastH = mW.arrays.back().cfg.headOut;
  float* w = mPostA.data();
  for (int r = 0; r < lastH; ++r)
  {
    const float* __restrict h = prevHead + r * st;
    float* __restrict o = w + r * st;
    for (int t = 0; t < n; ++t)
      o[t] = mW.headScale * h[t];
  }
  // Each stage activates w in place, convolves it into other and swaps the two, so w names the
  // newest result after any number of stages, including none.
  float* other = mPostB.data();
  for (std::size_t j = 0; j < mW.postStages.size(); ++j)
  {
    const Conv1DW& stage = mW.postStages[j];
    mW.postAct.apply(w, stage.in, st, n);
    conv1d(stage, mPostHist[j], w, st, other, n);
    std::swap(w, other);
  }
  for (int c = 0; c < NumOutputChannels(); ++c)
    std::memcpy(output[c], w + c * st, sizeof(float) * static_cast<std::size_t>(n));
}

} // namespace wavenet
} // namespace nam

#include "NAM/wavenet/slimmable.h"
#include "wavenet_fast.h"

namespace nam
{
namespace wavenet
{

std::unique_ptr<DSP> createEngine(WaveNetW params, double sampleRate)
{
  // Eligibility is tested before params is moved away.
  if (fastEligible(params))
    return createFast(std::move(params), sampleRate);
  return std::make_unique<WaveNet>(std::move(params), nullptr, sampleRate);
}

namespace
{

std::unique_ptr<DSP> createSlimmable(WaveNetW full, double sampleRate)
{
  // Collects the settings in [0, 1) at which some array changes width. Counts of 2 and 3 give the
  // points 0, 1/3, 1/2 and 2/3, with keys (0,0), (0,1), (1,1) and (1,2). A count of 0 marks an
  // array of fixed width.
  std::vector<int> counts;
  std::vector<double> points{0.0};
  for (const ArrayW& a : full.arrays)
  {
    const int n = a.cfg.slimmable ? static_cast<int>(a.cfg.allowedChannels.size()) : 0;
    counts.push_back(n);
    for (int i = 1; i < n; ++i)
      points.push_back(static_cast<double>(i) / n);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());

  std::vector<std::vector<int>> keys;
  std::vector<std::unique_ptr<DSP>> variants;
  for (double v : points)
  {
    std::vector<int> key(full.arrays.size(), 0), widths(full.arrays.size());
    for (std::size_t i = 0; i < full.arrays.size(); ++i)
    {
      const ArrayCfg& c = full.arrays[i].cfg;
      widths[i] = c.channels;
      if (counts[i] > 0)
      {
        // Maps the setting to an index into allowedChannels; the min keeps it at the last entry.
        key[i] = std::min(static_cast<int>(std::floor(v * counts[i])), counts[i] - 1);
        widths[i] = c.allowedChannels[static_cast<std::size_t>(key[i])];
      }
    }
    // The points ascend, so the indexes never go down and equal keys can only be neighbours.
    // Comparing with the last key is enough.
    if (!keys.empty() && keys.back() == key)
      continue;
    const bool isFull = [&] {
      for (std::size_t i = 0; i < full.arrays.size(); ++i)
        if (widths[i] != full.arrays[i].cfg.channels)
          return false;
      return true;
    }();
    WaveNetW narrow = isFull ? full : slice(full, widths);
    // Slicing can change a skip width without changing the head before it. Such a combination is
    // rejected here, since the engines copy one into the other row by row.
    for (std::size_t i = 1; i < narrow.arrays.size(); ++i)
      if (narrow.arrays[i].cfg.skipWidth() != narrow.arrays[i - 1].cfg.headOut)
        detail::fail("WaveNet: slimmable widths give inconsistent skip sizes");
    keys.push_back(key);
    variants.push_back(createEngine(std::move(narrow), sampleRate));
  }
  return std::make_unique<slimmable_wavenet::SlimmableWavenet>(std::move(variants), std::move(counts), std::move(keys),
                                                               sampleRate);
}

} // namespace

std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>& weights, double sampleRate)
{
  std::unique_ptr<DSP> condition;
  int condIn = 0, condOut = 0;
  if (detail::has(config, "condition_dsp"))
  {
    // The condition model is loaded before parsing because parse needs its channel counts; both
    // stay 0 when there is none.
    condition = detail::loadModel(config["condition_dsp"]);
    // Both models process the same block sample for sample, so their rates must match.
    if (condition->GetExpectedSampleRate() != sampleRate)
      detail::fail("WaveNet: the condition model's sample rate differs from the model's");
    condIn = condition->NumInputChannels();
    condOut = condition->NumOutputChannels();
    if (condOut > detail::kMaxIoChannels || condIn > detail::kMaxIoChannels)
      detail::fail("WaveNet: the condition model has too many channels");
  }
  WaveNetW params = parse(config, weights, condIn, condOut);
  if (params.slimmable())
  {
    if (condition)
      detail::fail("WaveNet: a slimmable model cannot have a condition model");
    return createSlimmable(std::move(params), sampleRate);
  }
  if (!condition)
    return createEngine(std::move(params), sampleRate);
  // Only the general engine accepts a condition model, so this path skips the eligibility test.
  return std::make_unique<WaveNet>(std::move(params), std::move(condition), sampleRate);
}

} // namespace wavenet
} // namespace nam
