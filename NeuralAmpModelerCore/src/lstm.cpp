#include "lstm.h"

#include <cmath>

#include "NAM/activations.h"
#include "json_util.h"

namespace nam
{
namespace lstm
{

namespace
{

inline float sigmoidExact(float x)
{
  return 1.0f / (1.0f + expf(-x));
}

class LSTM : public DSP
{
public:
  struct Layer
  {
    int in = 0, hidden = 0;
    std::vector<float> w; // 4H x (in + H)
    std::vector<float> b; // 4H
    std::vector<float> h, c;
  };

  LSTM(std::vector<Layer> layers, std::vector<float> headW, std::vector<float> headB, int inChannels, int outChannels,
       double sampleRate)
  : DSP(inChannels, outChannels, sampleRate)
  , mLayers(std::move(layers))
  , mHeadW(std::move(headW))
  , mHeadB(std::move(headB))
  {
    int maxH = 0, maxIn = 0;
    for (const Layer& l : mLayers)
    {
      maxH = std::max(maxH, l.hidden);
      maxIn = std::max(maxIn, l.in + l.hidden);
    }
    mXH.assign(static_cast<std::size_t>(maxIn), 0.0f);
    mGates.assign(static_cast<std::size_t>(4 * maxH), 0.0f);
  }

  long GetPrewarmSamples() const override
  {
    const double rate = GetExpectedSampleRate();
    const long n = static_cast<long>(std::floor(0.5 * rate));
    return n <= 0 ? 1 : n;
  }

protected:
  int maxChunk() const override { return 1 << 30; }

  void processChunk(const float* const* input, float* const* output, int n) override
  {
    if (activations::Activation::using_fast_tanh.load(std::memory_order_relaxed))
      run<true>(input, output, n);
    else
      run<false>(input, output, n);
  }

private:
  template <bool Fast>
  void run(const float* const* input, float* const* output, int n)
  {
    const int inCh = NumInputChannels(), outCh = NumOutputChannels();
    float* xh = mXH.data();
    float* g = mGates.data();
    for (int t = 0; t < n; ++t)
    {
      for (int i = 0; i < inCh; ++i)
        xh[i] = input[i][t];
      const float* prevH = nullptr;
      for (Layer& L : mLayers)
      {
        const int H = L.hidden, I = L.in, W = I + H;
        if (prevH)
          for (int i = 0; i < I; ++i)
            xh[i] = prevH[i];
        for (int i = 0; i < H; ++i)
          xh[I + i] = L.h[static_cast<std::size_t>(i)];
        for (int r = 0; r < 4 * H; ++r)
        {
          const float* wr = L.w.data() + static_cast<long>(r) * W;
          float acc = 0.0f;
          for (int j = 0; j < W; ++j)
            acc += wr[j] * xh[j];
          g[r] = acc + L.b[static_cast<std::size_t>(r)];
        }
        for (int i = 0; i < H; ++i)
        {
          float gi, gf, gc, go;
          if constexpr (Fast)
          {
            gi = activations::fast_sigmoid(g[i]);
            gf = activations::fast_sigmoid(g[H + i]);
            gc = activations::fast_tanh(g[2 * H + i]);
            go = activations::fast_sigmoid(g[3 * H + i]);
          }
          else
          {
            gi = sigmoidExact(g[i]);
            gf = sigmoidExact(g[H + i]);
            gc = tanhf(g[2 * H + i]);
            go = sigmoidExact(g[3 * H + i]);
          }
          float& c = L.c[static_cast<std::size_t>(i)];
          c = gf * c + gi * gc;
          L.h[static_cast<std::size_t>(i)] = go * (Fast ? activations::fast_tanh(c) : tanhf(c));
        }
        prevH = L.h.data();
      }
      const int H = mLayers.back().hidden;
      for (int o = 0; o < outCh; ++o)
      {
        float acc = 0.0f;
        const float* wr = mHeadW.data() + static_cast<long>(o) * H;
        for (int j = 0; j < H; ++j)
          acc += wr[j] * prevH[j];
        output[o][t] = acc + mHeadB[static_cast<std::size_t>(o)];
      }
    }
  }

  std::vector<Layer> mLayers;
  std::vector<float> mHeadW, mHeadB;
  std::vector<float> mXH, mGates;
};

} // namespace

std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>& weights, double sampleRate)
{
  const std::string where = "LSTM config";
  const int L = detail::getInt(config, "num_layers", where, 1, 256);
  const int I = detail::getInt(config, "input_size", where, 1, detail::kMaxChannels);
  const int H = detail::getInt(config, "hidden_size", where, 1, detail::kMaxChannels);
  const int inCh = detail::getIntOr(config, "in_channels", where, 1, detail::kMaxChannels, 1);
  const int outCh = detail::getIntOr(config, "out_channels", where, 1, detail::kMaxChannels, 1);
  if (I != inCh)
    detail::fail("LSTM: input_size must equal in_channels");
  long expected = 0;
  for (int n = 0; n < L; ++n)
  {
    const long in = n == 0 ? I : H;
    expected += 4L * H * (in + H) + 4L * H + 2L * H;
  }
  expected += static_cast<long>(outCh) * H + outCh;
  if (expected != static_cast<long>(weights.size()))
    detail::fail("LSTM: weight count mismatch: the configuration needs " + std::to_string(expected)
                 + " weights, the file has " + std::to_string(weights.size()));
  detail::WeightReader r(weights, "LSTM");
  std::vector<LSTM::Layer> layers;
  for (int n = 0; n < L; ++n)
  {
    LSTM::Layer l;
    l.in = n == 0 ? I : H;
    l.hidden = H;
    l.w.resize(static_cast<std::size_t>(4 * H) * (l.in + H));
    r.read(l.w.data(), static_cast<long>(l.w.size()));
    l.b.resize(static_cast<std::size_t>(4 * H));
    r.read(l.b.data(), 4L * H);
    l.h.resize(static_cast<std::size_t>(H));
    r.read(l.h.data(), H);
    l.c.resize(static_cast<std::size_t>(H));
    r.read(l.c.data(), H);
    layers.push_back(std::move(l));
  }
  std::vector<float> headW(static_cast<std::size_t>(outCh) * H), headB(static_cast<std::size_t>(outCh));
  r.read(headW.data(), static_cast<long>(headW.size()));
  r.read(headB.data(), outCh);
  r.finish();
  return std::make_unique<LSTM>(std::move(layers), std::move(headW), std::move(headB), inCh, outCh, sampleRate);
}

} // namespace lstm
} // namespace nam
