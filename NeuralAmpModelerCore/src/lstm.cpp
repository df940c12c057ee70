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

typedef float V4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

inline V4 splat(float x)
{
  return V4{} + x;
}

// expf to within a few ulp on 4 lanes (no library call, so it stays in vector registers).
inline V4 expApprox(V4 x)
{
  x = x > 88.0f ? splat(88.0f) : x;
  x = x < -87.0f ? splat(-87.0f) : x;
  const float kRound = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
  const V4 n = (x * 1.44269504088896341f + kRound) - kRound;
  V4 r = x - n * 0.693359375f;
  r = r - n * -2.12194440e-4f;
  V4 p = splat(1.9875691500e-4f);
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  p = p * r * r + r + 1.0f;
  const I4 e = (__builtin_convertvector(n, I4) + 127) << 23;
  return p * (V4)e;
}

inline V4 fastTanh4(V4 x)
{
  const V4 ax = x < 0.0f ? -x : x;
  const V4 x2 = x * x;
  const float a = 2.45550750702956f, b = 0.893229853513558f, c = 0.821226666969744f;
  const float d = 2.44506634652299f, e = 0.814642734961073f;
  const V4 inner = x + e * x * ax;
  const V4 aInner = inner < 0.0f ? -inner : inner;
  return (x * (a + a * ax + (b + c * ax) * x2)) / (d + (d + x2) * aInner);
}

template <bool Fast>
inline V4 sigmoid4(V4 x)
{
  if constexpr (Fast)
    return 0.5f * (fastTanh4(0.5f * x) + 1.0f);
  else
    return 1.0f / (1.0f + expApprox(-x));
}

template <bool Fast>
inline V4 tanh4(V4 x)
{
  if constexpr (Fast)
    return fastTanh4(x);
  else
    return 2.0f / (1.0f + expApprox(-2.0f * x)) - 1.0f;
}

class LSTM : public DSP
{
public:
  struct Layer
  {
    int in = 0, hidden = 0;
    std::vector<float> w; // 4H x (in + H), row-major as stored
    std::vector<float> b; // 4H
    std::vector<float> h, c; // initial state
  };

  LSTM(std::vector<Layer> layers, std::vector<float> headW, std::vector<float> headB, int inChannels, int outChannels,
       double sampleRate)
  : DSP(inChannels, outChannels, sampleRate)
  , mHeadW(std::move(headW))
  , mHeadB(std::move(headB))
  {
    mHidden = layers.back().hidden;
    mNV = (mHidden + 3) / 4;
    for (const Layer& l : layers)
    {
      Cell cell;
      cell.in = l.in;
      const int H = l.hidden, W = l.in + l.hidden, NV = mNV;
      // Each gate group padded to NV vectors, one padded gate column per input.
      cell.cols.assign(static_cast<std::size_t>(W) * 4 * NV, V4{});
      cell.bias.assign(static_cast<std::size_t>(4 * NV), V4{});
      for (int gate = 0; gate < 4; ++gate)
        for (int i = 0; i < H; ++i)
        {
          const int r = gate * H + i;
          const std::size_t lane = static_cast<std::size_t>(gate * NV + i / 4);
          for (int j = 0; j < W; ++j)
            cell.cols[static_cast<std::size_t>(j) * 4 * NV + lane][i % 4] = l.w[static_cast<std::size_t>(r) * W + j];
          cell.bias[lane][i % 4] = l.b[static_cast<std::size_t>(r)];
        }
      cell.h.assign(static_cast<std::size_t>(NV), V4{});
      cell.c.assign(static_cast<std::size_t>(NV), V4{});
      for (int i = 0; i < H; ++i)
      {
        cell.h[static_cast<std::size_t>(i / 4)][i % 4] = l.h[static_cast<std::size_t>(i)];
        cell.c[static_cast<std::size_t>(i / 4)][i % 4] = l.c[static_cast<std::size_t>(i)];
      }
      cell.z.assign(static_cast<std::size_t>(4 * NV), V4{});
      mCells.push_back(std::move(cell));
    }
    mX.assign(static_cast<std::size_t>(std::max(1, inChannels)), 0.0f);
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
    const bool fast = activations::Activation::using_fast_tanh.load(std::memory_order_relaxed);
    switch (mNV)
    {
      case 1: fast ? run<true, 1>(input, output, n) : run<false, 1>(input, output, n); break;
      case 2: fast ? run<true, 2>(input, output, n) : run<false, 2>(input, output, n); break;
      case 3: fast ? run<true, 3>(input, output, n) : run<false, 3>(input, output, n); break;
      case 4: fast ? run<true, 4>(input, output, n) : run<false, 4>(input, output, n); break;
      default: fast ? run<true, 0>(input, output, n) : run<false, 0>(input, output, n); break;
    }
  }

private:
  struct Cell
  {
    int in = 0;
    std::vector<V4> cols, bias, h, c, z;
  };

  // NVT > 0: the number of 4-lane vectors per gate group, fixed so the gates live in registers.
  template <bool Fast, int NVT>
  void step(Cell& L, const float* x, int H) const
  {
    const int NV = NVT > 0 ? NVT : mNV;
    V4 zl[NVT > 0 ? 4 * NVT : 1];
    V4* z = NVT > 0 ? zl : L.z.data();
    const V4* col = L.cols.data();
    for (int v = 0; v < 4 * NV; ++v)
      z[v] = L.bias[static_cast<std::size_t>(v)];
    for (int j = 0; j < L.in; ++j, col += 4 * NV)
    {
      const float xj = x[j];
      for (int v = 0; v < 4 * NV; ++v)
        z[v] += col[v] * xj;
    }
    alignas(16) float hs[NVT > 0 ? 4 * NVT : 1];
    const float* hp;
    if constexpr (NVT > 0)
    {
      for (int v = 0; v < NV; ++v)
        __builtin_memcpy(hs + 4 * v, &L.h[static_cast<std::size_t>(v)], sizeof(V4));
      hp = hs;
    }
    else
      hp = reinterpret_cast<const float*>(L.h.data());
    for (int k = 0; k < H; ++k, col += 4 * NV)
    {
      const float hk = hp[k];
      for (int v = 0; v < 4 * NV; ++v)
        z[v] += col[v] * hk;
    }
    for (int v = 0; v < NV; ++v)
    {
      const V4 gi = sigmoid4<Fast>(z[v]);
      const V4 gf = sigmoid4<Fast>(z[NV + v]);
      const V4 gc = tanh4<Fast>(z[2 * NV + v]);
      const V4 go = sigmoid4<Fast>(z[3 * NV + v]);
      const V4 cn = gf * L.c[static_cast<std::size_t>(v)] + gi * gc;
      L.c[static_cast<std::size_t>(v)] = cn;
      L.h[static_cast<std::size_t>(v)] = go * tanh4<Fast>(cn);
    }
  }

  template <bool Fast, int NVT>
  void run(const float* const* input, float* const* output, int n)
  {
    const int inCh = NumInputChannels(), outCh = NumOutputChannels();
    const int H = mHidden;
    for (int t = 0; t < n; ++t)
    {
      for (int i = 0; i < inCh; ++i)
        mX[static_cast<std::size_t>(i)] = input[i][t];
      const float* x = mX.data();
      for (Cell& L : mCells)
      {
        step<Fast, NVT>(L, x, H);
        x = reinterpret_cast<const float*>(L.h.data());
      }
      for (int o = 0; o < outCh; ++o)
      {
        float acc = mHeadB[static_cast<std::size_t>(o)];
        const float* wr = mHeadW.data() + static_cast<long>(o) * H;
        for (int j = 0; j < H; ++j)
          acc += wr[j] * x[j];
        output[o][t] = acc;
      }
    }
  }

  std::vector<Cell> mCells;
  int mHidden = 0, mNV = 1;
  std::vector<float> mHeadW, mHeadB;
  std::vector<float> mX;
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
