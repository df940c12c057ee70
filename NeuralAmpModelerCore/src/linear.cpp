#include "linear.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "json_util.h"
#include "kernels.h"

namespace nam
{
namespace linear
{

namespace
{

// Direct convolution over a contiguous history: the same function for short and long responses.
// Unlike a partitioned-FFT form it reads every input sample before writing the output, so it is
// also correct in place.
class Linear : public DSP
{
public:
  Linear(std::vector<float> response, float bias, int inCh, int outCh, double rate)
  : DSP(inCh, outCh, rate)
  , mResponse(std::move(response))
  , mBias(bias)
  {
    mChannels = std::min(inCh, outCh);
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
    const int R = static_cast<int>(mResponse.size());
    for (int c = 0; c < mChannels; ++c)
    {
      float* dst = mHist.prepare(n);
      float* row = dst + c * mHist.stride;
      std::memcpy(row, input[c], sizeof(float) * static_cast<std::size_t>(n));
      float* __restrict y = mOut.data();
      for (int t = 0; t < n; ++t)
        y[t] = mBias;
      for (int k = 0; k < R; ++k)
      {
        const float h = mResponse[static_cast<std::size_t>(k)];
        const float* __restrict x = row - k;
        for (int t = 0; t < n; ++t)
          y[t] += h * x[t];
      }
      std::memcpy(output[c], y, sizeof(float) * static_cast<std::size_t>(n));
    }
    mHist.advance(n);
    for (int c = mChannels; c < NumOutputChannels(); ++c)
      std::memset(output[c], 0, sizeof(float) * static_cast<std::size_t>(n));
  }

private:
  void resize(int chunk)
  {
    kernels::History next;
    next.init(mChannels, static_cast<long>(mResponse.size()) - 1, chunk);
    if (!mHist.data.empty())
      for (int c = 0; c < mChannels; ++c)
        std::memcpy(next.data.data() + c * next.stride + next.pos - next.hist,
                    mHist.data.data() + c * mHist.stride + mHist.pos - mHist.hist,
                    sizeof(float) * static_cast<std::size_t>(next.hist));
    mHist = std::move(next);
    mChunk = chunk;
    mOut.assign(static_cast<std::size_t>(chunk), 0.0f);
  }

  std::vector<float> mResponse;
  float mBias;
  int mChannels = 1;
  int mChunk = 0;
  kernels::History mHist;
  std::vector<float> mOut;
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
