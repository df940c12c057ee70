// Body of the LSTM kernels; included once per instruction set inside an anonymous namespace.
#pragma once

#include "lstm_kernels.h"

// Everything here must inline into the kernels: a call would sit on the dependency chain.
#define NAM_INLINE inline __attribute__((always_inline))

namespace
{

using nam::lstm_kernels::Cell;
using nam::lstm_kernels::Model;

// These are GCC/Clang vector extensions: arithmetic works lane by lane, and a comparison yields a
// lane mask that ?: uses to select per lane. The templates below therefore read like scalar code
// for either width.
typedef float V4 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));

template <typename V>
constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(float));

template <typename V>
NAM_INLINE V splat(float x)
{
  return V{} + x;
}

template <typename V>
NAM_INLINE V ld(const float* p)
{
  // Copying through memcpy makes this an unaligned load, so callers may pass any float address.
  V v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}

template <typename V>
NAM_INLINE void st(float* p, V v)
{
  __builtin_memcpy(p, &v, sizeof(v));
}

template <typename V>
NAM_INLINE V fastTanh4(V x)
{
  const V ax = x < 0.0f ? -x : x;
  const V x2 = x * x;
  const float a = 2.45550750702956f, b = 0.893229853513558f, c = 0.821226666969744f;
  const float d = 2.44506634652299f, e = 0.814642734961073f;
  const V inner = x + e * x * ax;
  const V aInner = inner < 0.0f ? -inner : inner;
  return (x * (a + a * ax + (b + c * ax) * x2)) / (d + (d + x2) * aInner);
}

// tanh within 3e-8 (a float rational minimax form): much shorter latency than exp + divide.
// Estrin's scheme keeps the dependency chain short, which the recurrence is bound by.
template <typename V>
NAM_INLINE V tanhRational(V x)
{
  const float lim = 7.90531110763549805f;
  // The clamp comes first because the rational form fits only this range; beyond it the powers of
  // x would take over instead of levelling off near 1 or -1.
  x = x < lim ? x : splat<V>(lim);
  x = x > -lim ? x : splat<V>(-lim);
  const V x2 = x * x;
  const V x4 = x2 * x2;
  const V x8 = x4 * x4;
  const V p01 = splat<V>(6.37261928875436e-04f) * x2 + 4.89352455891786e-03f;
  const V p23 = splat<V>(5.12229709037114e-08f) * x2 + 1.48572235717979e-05f;
  const V p45 = splat<V>(2.00018790482477e-13f) * x2 + -8.60467152213735e-11f;
  const V p6 = splat<V>(-2.76076847742355e-16f);
  // The pairs are joined by x4 and x8, so p is a degree 6 polynomial in x2 whose parts can be
  // computed side by side.
  const V p = (p01 + p23 * x4) + (p45 + p6 * x4) * x8;
  const V q01 = splat<V>(2.26843463243900e-03f) * x2 + 4.89352518554385e-03f;
  const V q23 = splat<V>(1.19825839466702e-06f) * x2 + 1.18534705686654e-04f;
  const V q = q01 + q23 * x4;
  return (x * p) / q;
}

// Sigmoid of 2 * halfX: the loader stores the sigmoid gates' weights halved (exact in float),
// which takes a multiplication off the recurrence's dependency chain.
template <bool Fast, typename V>
NAM_INLINE V sigmoid4(V halfX)
{
  // This uses sigmoid(2h) = 0.5 * tanh(h) + 0.5. A gate sum of 1 arrives here as 0.5, giving 0.5 *
  // 0.4621 + 0.5 = 0.7311, which is sigmoid(1).
  if constexpr (Fast)
    return 0.5f * (fastTanh4(halfX) + 1.0f);
  else
    return 0.5f * tanhRational(halfX) + 0.5f;
}

template <bool Fast, typename V>
NAM_INLINE V tanh4(V x)
{
  if constexpr (Fast)
    return fastTanh4(x);
  else
    return tanhRational(x);
}

// NVT > 0 fixes the vectors per gate group so the gates stay in registers.
template <bool Fast, int NVT, typename V>
NAM_INLINE void step(const Cell& L, const float* x, int H, int nvRuntime)
{
  // Advances one cell by one sample. The weights are walked column by column: each input or state
  // value scales a whole column covering all four gates, so no horizontal sums are needed. With 4
  // lanes and NV = 2, a column is 8 vectors or 32 floats.
  constexpr int W = kLanes<V>;
  const int NV = NVT > 0 ? NVT : nvRuntime;
  const int G = 4 * NV;
  const float* col = L.cols;
  if constexpr (NVT > 0)
  {
    V z[4 * NVT];
    for (int v = 0; v < G; ++v)
      z[v] = ld<V>(L.bias + W * v);
    for (int j = 0; j < L.in; ++j, col += W * G)
    {
      const float xj = x[j];
      for (int v = 0; v < G; ++v)
        z[v] += ld<V>(col + W * v) * xj;
    }
    // The state columns follow the input columns, so col simply carries on. L.h still holds the
    // previous sample's output here and must not be written until every column has been added.
    for (int k = 0; k < H; ++k, col += W * G)
    {
      const float hk = L.h[k];
      for (int v = 0; v < G; ++v)
        z[v] += ld<V>(col + W * v) * hk;
    }
    for (int v = 0; v < G; ++v)
      st(L.z + W * v, z[v]);
  }
  else
  {
    // The gates in memory (accessed without alignment assumptions).
    for (int v = 0; v < G; ++v)
      st(L.z + W * v, ld<V>(L.bias + W * v));
    // One loop covers both column groups: indexes below L.in read the input, the rest read the
    // previous output.
    for (int j = 0; j < L.in + H; ++j, col += W * G)
    {
      const float xj = j < L.in ? x[j] : L.h[j - L.in];
      for (int v = 0; v < G; ++v)
        st(L.z + W * v, ld<V>(L.z + W * v) + ld<V>(col + W * v) * xj);
    }
  }
  for (int v = 0; v < NV; ++v)
  {
    const V gi = sigmoid4<Fast>(ld<V>(L.z + W * v));
    const V gf = sigmoid4<Fast>(ld<V>(L.z + W * (NV + v)));
    const V gc = tanh4<Fast>(ld<V>(L.z + W * (2 * NV + v)));
    const V go = sigmoid4<Fast>(ld<V>(L.z + W * (3 * NV + v)));
    // The new cell value mixes the old one through gf and the candidate through gi. The output is
    // then taken from cn, not from the old cell value, so this order matters.
    const V cn = gf * ld<V>(L.c + W * v) + gi * gc;
    st(L.c + W * v, cn);
    st(L.h + W * v, go * tanh4<Fast>(cn));
  }
}

template <bool Fast, int NVT, typename V>
void runT(const Model& m, const float* const* in, float* const* out, int n)
{
  // Samples form the outer loop because each one needs the state left by the one before. Within a
  // sample, every layer's h becomes the next layer's input, and after the last layer x points at
  // the values the head reads.
  for (int t = 0; t < n; ++t)
  {
    for (int i = 0; i < m.inCh; ++i)
      m.x[i] = in[i][t];
    const float* x = m.x;
    for (int l = 0; l < m.layers; ++l)
    {
      step<Fast, NVT, V>(m.cells[l], x, m.H, m.NV);
      x = m.cells[l].h;
    }
    for (int o = 0; o < m.outCh; ++o)
    {
      float acc = m.headB[o];
      const float* wr = m.headW + o * m.H;
      // Only the first H values enter the sum; the padding up to NV * lanes is left out.
      for (int j = 0; j < m.H; ++j)
        acc += wr[j] * x[j];
      out[o][t] = acc;
    }
  }
}

template <int K>
NAM_INLINE V4 lane(V4 v)
{
  // The lane number is a template argument because the shuffle builtin accepts only constant
  // indexes.
  return __builtin_shufflevector(v, v, K, K, K, K);
}


NAM_INLINE V4 laneOf(V4 v, int k)
{
  // Turns a run-time lane number into one of the constant shuffles. When the caller's loop is
  // unrolled, k is known and the switch can fold away.
  switch (k)
  {
    case 0: return lane<0>(v);
    case 1: return lane<1>(v);
    case 2: return lane<2>(v);
    default: return lane<3>(v);
  }
}

// Only the AVX2 build uses vectors of 8 (elsewhere passing them would change the ABI).
#if defined(__AVX__)
template <int K>
NAM_INLINE V8 lane(V8 v)
{
  return __builtin_shufflevector(v, v, K, K, K, K, K, K, K, K);
}

NAM_INLINE V8 laneOf(V8 v, int k)
{
  switch (k)
  {
    case 0: return lane<0>(v);
    case 1: return lane<1>(v);
    case 2: return lane<2>(v);
    case 3: return lane<3>(v);
    case 4: return lane<4>(v);
    case 5: return lane<5>(v);
    case 6: return lane<6>(v);
    default: return lane<7>(v);
  }
}
#endif

template <typename V>
NAM_INLINE float sumLanes(V v)
{
  if constexpr (kLanes<V> == 8)
    return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
  else
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// One layer with the state held in registers for the whole block (the usual capture shape).
template <bool Fast, int NV, typename V>
void runSingle(const Model& m, const float* const* in, float* const* out, int n)
{
  // Requires m.NV to equal NV and at most 4 outputs, the size of headW; runAny checks both before
  // calling. The state is loaded once, lives in h and c for the block, and reaches the cell's
  // memory only after the last sample.
  constexpr int W = kLanes<V>;
  const Cell& L = m.cells[0];
  const int H = m.H, G = 4 * NV;
  V h[NV], c[NV];
  for (int v = 0; v < NV; ++v)
  {
    h[v] = ld<V>(L.h + W * v);
    c[v] = ld<V>(L.c + W * v);
  }
  V headW[4][NV];
  for (int o = 0; o < m.outCh && o < 4; ++o)
    for (int v = 0; v < NV; ++v)
    {
      // Lanes past H stay zero, so the padding lanes of h add nothing to the output. With H = 6
      // and 4 lanes, the second vector holds weights 4 and 5 followed by two zeros.
      V w{};
      for (int l = 0; l < W && W * v + l < H; ++l)
        w[l] = m.headW[o * H + W * v + l];
      headW[o][v] = w;
    }
  // Skips the L.in input columns, each W * G floats long.
  const float* hcols = L.cols + W * G * L.in;
  for (int t = 0; t < n; ++t)
  {
    V z[4 * NV];
    for (int v = 0; v < G; ++v)
      z[v] = ld<V>(L.bias + W * v);
    for (int j = 0; j < L.in; ++j)
    {
      const float xj = in[j][t];
      for (int v = 0; v < G; ++v)
        z[v] += ld<V>(L.cols + W * (G * j + v)) * xj;
    }
    // The bound is a compile-time constant so the loop can be unrolled, while the break stops it
    // at the real H. With 4 lanes, k = 6 takes lane 2 of h[1]. The h vectors change only after
    // this loop, so each column sees the previous sample.
    for (int k = 0; k < W * NV; ++k)
    {
      if (k >= H)
        break;
      const V hk = laneOf(h[k / W], k % W);
      for (int v = 0; v < G; ++v)
        z[v] += ld<V>(hcols + W * (G * k + v)) * hk;
    }
    for (int v = 0; v < NV; ++v)
    {
      const V gi = sigmoid4<Fast>(z[v]);
      const V gf = sigmoid4<Fast>(z[NV + v]);
      const V gc = tanh4<Fast>(z[2 * NV + v]);
      const V go = sigmoid4<Fast>(z[3 * NV + v]);
      c[v] = gf * c[v] + gi * gc;
      h[v] = go * tanh4<Fast>(c[v]);
    }
    for (int o = 0; o < m.outCh; ++o)
    {
      V acc{};
      for (int v = 0; v < NV; ++v)
        acc += h[v] * headW[o][v];
      out[o][t] = m.headB[o] + sumLanes(acc);
    }
  }
  // Without this store the next block would start from the old state.
  for (int v = 0; v < NV; ++v)
  {
    st(L.h + W * v, h[v]);
    st(L.c + W * v, c[v]);
  }
}

template <typename V>
void runAny(const Model& m, bool fast, const float* const* in, float* const* out, int n)
{
  // Picks the instantiation that matches the model's shape. One layer with few outputs and a small
  // NV gets the register version; anything not returned here, such as NV = 3 with 4 lanes, drops
  // to the general switch below, whose default reads NV at run time.
  if (m.layers == 1 && m.outCh <= 4)
    switch (m.NV)
    {
      case 1: return fast ? runSingle<true, 1, V>(m, in, out, n) : runSingle<false, 1, V>(m, in, out, n);
      case 2: return fast ? runSingle<true, 2, V>(m, in, out, n) : runSingle<false, 2, V>(m, in, out, n);
      case 3:
        if constexpr (kLanes<V> == 8)
          return fast ? runSingle<true, 3, V>(m, in, out, n) : runSingle<false, 3, V>(m, in, out, n);
        break;
      default: break;
    }
  switch (m.NV)
  {
    case 1: fast ? runT<true, 1, V>(m, in, out, n) : runT<false, 1, V>(m, in, out, n); break;
    case 2: fast ? runT<true, 2, V>(m, in, out, n) : runT<false, 2, V>(m, in, out, n); break;
    case 3: fast ? runT<true, 3, V>(m, in, out, n) : runT<false, 3, V>(m, in, out, n); break;
    case 4: fast ? runT<true, 4, V>(m, in, out, n) : runT<false, 4, V>(m, in, out, n); break;
    default: fast ? runT<true, 0, V>(m, in, out, n) : runT<false, 0, V>(m, in, out, n); break;
  }
}

} // namespace
