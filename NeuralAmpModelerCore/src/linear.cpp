#include "linear.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "NAM/fft.h"
#include "json_util.h"
#include "kernels.h"
#include "linear_kernels.h"

namespace nam
{
namespace linear
{

namespace
{

// Partition length of the FFT form for a response of R taps, 0 for direct convolution alone. The
// direct head costs P multiply-adds per sample, the FFTs about log2(P) and the spectral products
// R / P per sample; these choices are the fastest measured.
int partitionFor(long R)
{
  if (R <= 192)
    return 0;
  if (R <= 1024)
    return 64;
  if (R <= 6144)
    return 128;
  return 256;
}

int roundUp(int n, int m)
{
  return (n + m - 1) / m * m;
}

// A response of R taps, y[t] = bias + sum_k h[k] x[t - k]. Short responses run as a direct
// convolution; long ones keep the first P taps direct and convolve the rest partition by
// partition in the frequency domain (uniformly partitioned overlap-save). The tail of the
// response only reaches inputs at least P samples old, so its output for the next P samples is
// ready as soon as a partition of input is complete: no added latency, any block size. Every
// input sample is read into the history before the output is written, so in place is correct.
class Linear : public DSP
{
public:
  Linear(std::vector<float> response, float bias, int inCh, int outCh, double rate)
  : DSP(inCh, outCh, rate)
  , mResponse(std::move(response))
  , mBias(bias)
  , mK(linear_kernels::chosen())
  {
    mChannels = std::min(inCh, outCh);
    const long R = static_cast<long>(mResponse.size());
    mP = partitionFor(R);
    mHeadTaps = mP > 0 ? mP : static_cast<int>(R);
    if (mP > 0)
      buildPartitions();
    resize(kDefaultMaxBufferSize);
  }

protected:
  int maxChunk() const override { return mChunk; }

  void setMaxBufferSize(int maxBufferSize) override
  {
    DSP::setMaxBufferSize(maxBufferSize);
    if (maxBufferSize > mChunk)
      resize(maxBufferSize); // the history survives a Reset
  }

  void processChunk(const float* const* input, float* const* output, int n) override
  {
    float* dst = mHist.prepare(n);
    for (int c = 0; c < mChannels; ++c)
    {
      float* row = dst + c * mHist.stride;
      std::memcpy(row, input[c], sizeof(float) * static_cast<std::size_t>(n));
      float* y = mOut.data();
      mK.fir(mResponse.data(), mHeadTaps, row, y, n, mBias);
      if (mP > 0)
        addTail(mTails[static_cast<std::size_t>(c)], row, y, n);
      std::memcpy(output[c], y, sizeof(float) * static_cast<std::size_t>(n));
    }
    mHist.advance(n);
    for (int c = mChannels; c < NumOutputChannels(); ++c)
      std::memset(output[c], 0, sizeof(float) * static_cast<std::size_t>(n));
  }

private:
  // One channel's frequency-domain state.
  struct Tail
  {
    std::vector<float> block; // 2P: the previous partition of input, then the one being filled
    std::vector<float> tail; // P: the tail's output for the current partition
    std::vector<float> spectra; // S slots of (re, im) input spectra, the newest at `newest`
    int pos = 0;
    int newest = 0;
  };

  void buildPartitions()
  {
    const int P = mP;
    const long R = static_cast<long>(mResponse.size());
    mPlan = std::make_unique<fft::RealFft>(P);
    mBins = roundUp(P + 1, linear_kernels::kPad);
    mSlots = static_cast<int>((R + P - 1) / P) - 1;
    const std::size_t spectrum = 2 * static_cast<std::size_t>(mBins);
    mH.assign(static_cast<std::size_t>(mSlots) * spectrum, 0.0f);
    mScratch.assign(4 * static_cast<std::size_t>(P), 0.0f);
    mY.assign(spectrum, 0.0f);
    // Spectra of the zero-padded partitions, with the transforms' scale 1 / (8P) folded in.
    std::vector<float> padded(2 * static_cast<std::size_t>(P));
    const double scale = 1.0 / (8.0 * P);
    for (int j = 1; j <= mSlots; ++j)
    {
      std::fill(padded.begin(), padded.end(), 0.0f);
      for (int m = 0; m < P && static_cast<long>(j) * P + m < R; ++m)
        padded[static_cast<std::size_t>(m)] =
          static_cast<float>(scale * mResponse[static_cast<std::size_t>(static_cast<long>(j) * P + m)]);
      float* re = mH.data() + static_cast<std::size_t>(j - 1) * spectrum;
      mK.forward(mPlan->plan(), padded.data(), re, re + mBins, mScratch.data());
    }
    mTails.resize(static_cast<std::size_t>(mChannels));
    for (Tail& t : mTails)
    {
      t.block.assign(2 * static_cast<std::size_t>(P), 0.0f);
      t.tail.assign(static_cast<std::size_t>(P), 0.0f);
      t.spectra.assign(static_cast<std::size_t>(mSlots) * spectrum, 0.0f);
    }
  }

  void addTail(Tail& s, const float* x, float* y, int n)
  {
    const int P = mP;
    for (int t = 0; t < n;)
    {
      const int len = std::min(n - t, P - s.pos);
      const float* __restrict tail = s.tail.data() + s.pos;
      float* __restrict yt = y + t;
      for (int i = 0; i < len; ++i)
        yt[i] += tail[i];
      std::memcpy(s.block.data() + P + s.pos, x + t, sizeof(float) * static_cast<std::size_t>(len));
      s.pos += len;
      t += len;
      if (s.pos == P)
        completePartition(s);
    }
  }

  // A partition of input is complete: its spectrum joins the delay line and the tail's output for
  // the next P samples is the sum of every older input spectrum times its response partition.
  void completePartition(Tail& s)
  {
    const int P = mP;
    const std::size_t spectrum = 2 * static_cast<std::size_t>(mBins);
    s.newest = s.newest + 1 == mSlots ? 0 : s.newest + 1;
    float* X = s.spectra.data() + static_cast<std::size_t>(s.newest) * spectrum;
    mK.forward(mPlan->plan(), s.block.data(), X, X + mBins, mScratch.data());
    std::fill(mY.begin(), mY.end(), 0.0f);
    int slot = s.newest;
    for (int j = 0; j < mSlots; ++j)
    {
      const float* H = mH.data() + static_cast<std::size_t>(j) * spectrum;
      const float* Xj = s.spectra.data() + static_cast<std::size_t>(slot) * spectrum;
      mK.multiplyAdd(H, H + mBins, Xj, Xj + mBins, mY.data(), mY.data() + mBins, mBins);
      slot = slot == 0 ? mSlots - 1 : slot - 1;
    }
    mK.inverse(mPlan->plan(), mY.data(), mY.data() + mBins, s.tail.data(), mScratch.data());
    std::memcpy(s.block.data(), s.block.data() + P, sizeof(float) * static_cast<std::size_t>(P));
    s.pos = 0;
  }

  void resize(int chunk)
  {
    kernels::History next;
    next.init(mChannels, static_cast<long>(mHeadTaps) - 1, chunk, linear_kernels::kPad);
    if (!mHist.data.empty())
      for (int c = 0; c < mChannels; ++c)
        std::memcpy(next.data.data() + c * next.stride + next.pos - next.hist,
                    mHist.data.data() + c * mHist.stride + mHist.pos - mHist.hist,
                    sizeof(float) * static_cast<std::size_t>(next.hist));
    mHist = std::move(next);
    mChunk = chunk;
    mOut.assign(static_cast<std::size_t>(chunk) + linear_kernels::kPad, 0.0f);
  }

  std::vector<float> mResponse;
  float mBias;
  const linear_kernels::Kernels& mK;
  int mChannels = 1;
  int mChunk = 0;
  int mP = 0; // partition length, 0 for direct convolution alone
  int mHeadTaps = 0; // taps convolved directly
  int mBins = 0; // P + 1 spectrum bins, padded
  int mSlots = 0; // partitions in the frequency domain
  kernels::History mHist;
  std::vector<float> mOut;
  std::unique_ptr<fft::RealFft> mPlan;
  std::vector<float> mH, mScratch, mY;
  std::vector<Tail> mTails;
};

} // namespace

std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>& weights, double sampleRate)
{
  const std::string where = "Linear config";
  const int R = detail::getInt(config, "receptive_field", where, 1, 1 << 20);
  const bool bias = detail::getBool(config, "bias", where);
  const int inCh = detail::getIntOr(config, "in_channels", where, 1, detail::kMaxChannels, 1);
  const int outCh = detail::getIntOr(config, "out_channels", where, 1, detail::kMaxChannels, 1);
  if (detail::has(config, "implementation"))
  {
    const auto& v = config["implementation"];
    if (!v.is_string())
      detail::fail("Linear: 'implementation' must be a string");
    std::string s = v.get<std::string>();
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    static const char* const known[] = {"auto", "direct", "legacy", "old", "fft", "partitioned_fft", "partitioned-fft"};
    if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return s == k; }) == std::end(known))
      detail::fail("Linear: unknown implementation '" + v.get<std::string>() + "'");
  }
  const long expected = static_cast<long>(R) + (bias ? 1 : 0);
  if (expected != static_cast<long>(weights.size()))
    detail::fail("Linear: weight count mismatch: the configuration needs " + std::to_string(expected)
                 + " weights, the file has " + std::to_string(weights.size()));
  if (static_cast<long>(R) * std::min(inCh, outCh) > detail::kMaxHistoryFloats / 8)
    detail::fail("Linear: model too large");
  std::vector<float> response(weights.begin(), weights.begin() + R);
  const float b = bias ? weights[static_cast<std::size_t>(R)] : 0.0f;
  return std::make_unique<Linear>(std::move(response), b, inCh, outCh, sampleRate);
}

} // namespace linear
} // namespace nam
