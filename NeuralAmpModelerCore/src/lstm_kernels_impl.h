// Body of the LSTM kernels; included once per instruction set inside an anonymous namespace.
#pragma once

#include "lstm_kernels.h"

// Everything here must inline into the kernels: a call would sit on the dependency chain.
#define NAM_INLINE inline __attribute__((always_inline))

namespace
{

using nam::lstm_kernels::Cell;
using nam::lstm_kernels::Model;

typedef float V4 __attribute__((vector_size(16)));

NAM_INLINE V4 splat(float x)
{
  return V4{} + x;
}

NAM_INLINE V4 ld(const float* p)
{
  V4 v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}

NAM_INLINE void st(float* p, V4 v)
{
  __builtin_memcpy(p, &v, sizeof(v));
}

NAM_INLINE V4 fastTanh4(V4 x)
{
  const V4 ax = x < 0.0f ? -x : x;
  const V4 x2 = x * x;
  const float a = 2.45550750702956f, b = 0.893229853513558f, c = 0.821226666969744f;
  const float d = 2.44506634652299f, e = 0.814642734961073f;
  const V4 inner = x + e * x * ax;
  const V4 aInner = inner < 0.0f ? -inner : inner;
  return (x * (a + a * ax + (b + c * ax) * x2)) / (d + (d + x2) * aInner);
}

// tanh within 3e-8 (a float rational minimax form): much shorter latency than exp + divide.
// Estrin's scheme keeps the dependency chain short, which the recurrence is bound by.
NAM_INLINE V4 tanhRational(V4 x)
{
  const float lim = 7.90531110763549805f;
  x = x < lim ? x : splat(lim);
  x = x > -lim ? x : splat(-lim);
  const V4 x2 = x * x;
  const V4 x4 = x2 * x2;
  const V4 x8 = x4 * x4;
  const V4 p01 = splat(6.37261928875436e-04f) * x2 + 4.89352455891786e-03f;
  const V4 p23 = splat(5.12229709037114e-08f) * x2 + 1.48572235717979e-05f;
  const V4 p45 = splat(2.00018790482477e-13f) * x2 + -8.60467152213735e-11f;
  const V4 p6 = splat(-2.76076847742355e-16f);
  const V4 p = (p01 + p23 * x4) + (p45 + p6 * x4) * x8;
  const V4 q01 = splat(2.26843463243900e-03f) * x2 + 4.89352518554385e-03f;
  const V4 q23 = splat(1.19825839466702e-06f) * x2 + 1.18534705686654e-04f;
  const V4 q = q01 + q23 * x4;
  return (x * p) / q;
}

// Sigmoid of 2 * halfX: the loader stores the sigmoid gates' weights halved (exact in float),
// which takes a multiplication off the recurrence's dependency chain.
template <bool Fast>
NAM_INLINE V4 sigmoid4(V4 halfX)
{
  if constexpr (Fast)
    return 0.5f * (fastTanh4(halfX) + 1.0f);
  else
    return 0.5f * tanhRational(halfX) + 0.5f;
}

template <bool Fast>
NAM_INLINE V4 tanh4(V4 x)
{
  if constexpr (Fast)
    return fastTanh4(x);
  else
    return tanhRational(x);
}

// NVT > 0 fixes the vectors per gate group so the gates stay in registers.
template <bool Fast, int NVT>
NAM_INLINE void step(const Cell& L, const float* x, int H, int nvRuntime)
{
  const int NV = NVT > 0 ? NVT : nvRuntime;
  const int G = 4 * NV;
  V4 zl[NVT > 0 ? 4 * NVT : 1];
  V4* z = NVT > 0 ? zl : reinterpret_cast<V4*>(L.z);
  const float* col = L.cols;
  for (int v = 0; v < G; ++v)
    z[v] = ld(L.bias + 4 * v);
  for (int j = 0; j < L.in; ++j, col += 4 * G)
  {
    const float xj = x[j];
    for (int v = 0; v < G; ++v)
      z[v] += ld(col + 4 * v) * xj;
  }
  for (int k = 0; k < H; ++k, col += 4 * G)
  {
    const float hk = L.h[k];
    for (int v = 0; v < G; ++v)
      z[v] += ld(col + 4 * v) * hk;
  }
  for (int v = 0; v < NV; ++v)
  {
    const V4 gi = sigmoid4<Fast>(z[v]);
    const V4 gf = sigmoid4<Fast>(z[NV + v]);
    const V4 gc = tanh4<Fast>(z[2 * NV + v]);
    const V4 go = sigmoid4<Fast>(z[3 * NV + v]);
    const V4 cn = gf * ld(L.c + 4 * v) + gi * gc;
    st(L.c + 4 * v, cn);
    st(L.h + 4 * v, go * tanh4<Fast>(cn));
  }
}

template <bool Fast, int NVT>
void runT(const Model& m, const float* const* in, float* const* out, int n)
{
  for (int t = 0; t < n; ++t)
  {
    for (int i = 0; i < m.inCh; ++i)
      m.x[i] = in[i][t];
    const float* x = m.x;
    for (int l = 0; l < m.layers; ++l)
    {
      step<Fast, NVT>(m.cells[l], x, m.H, m.NV);
      x = m.cells[l].h;
    }
    for (int o = 0; o < m.outCh; ++o)
    {
      float acc = m.headB[o];
      const float* wr = m.headW + o * m.H;
      for (int j = 0; j < m.H; ++j)
        acc += wr[j] * x[j];
      out[o][t] = acc;
    }
  }
}

template <int K>
NAM_INLINE V4 lane(V4 v)
{
  return __builtin_shufflevector(v, v, K, K, K, K);
}

NAM_INLINE V4 laneOf(V4 v, int k)
{
  switch (k)
  {
    case 0: return lane<0>(v);
    case 1: return lane<1>(v);
    case 2: return lane<2>(v);
    default: return lane<3>(v);
  }
}

// One layer with the state held in registers for the whole block (the usual capture shape).
template <bool Fast, int NV>
void runSingle(const Model& m, const float* const* in, float* const* out, int n)
{
  const Cell& L = m.cells[0];
  const int H = m.H, G = 4 * NV;
  V4 h[NV], c[NV];
  for (int v = 0; v < NV; ++v)
  {
    h[v] = ld(L.h + 4 * v);
    c[v] = ld(L.c + 4 * v);
  }
  V4 headW[4][NV];
  for (int o = 0; o < m.outCh && o < 4; ++o)
    for (int v = 0; v < NV; ++v)
    {
      V4 w{};
      for (int l = 0; l < 4 && 4 * v + l < H; ++l)
        w[l] = m.headW[o * H + 4 * v + l];
      headW[o][v] = w;
    }
  const float* hcols = L.cols + 4 * G * L.in;
  for (int t = 0; t < n; ++t)
  {
    V4 z[4 * NV];
    for (int v = 0; v < G; ++v)
      z[v] = ld(L.bias + 4 * v);
    for (int j = 0; j < L.in; ++j)
    {
      const float xj = in[j][t];
      for (int v = 0; v < G; ++v)
        z[v] += ld(L.cols + 4 * (G * j + v)) * xj;
    }
    for (int k = 0; k < 4 * NV; ++k)
    {
      if (k >= H)
        break;
      const V4 hk = laneOf(h[k / 4], k % 4);
      for (int v = 0; v < G; ++v)
        z[v] += ld(hcols + 4 * (G * k + v)) * hk;
    }
    for (int v = 0; v < NV; ++v)
    {
      const V4 gi = sigmoid4<Fast>(z[v]);
      const V4 gf = sigmoid4<Fast>(z[NV + v]);
      const V4 gc = tanh4<Fast>(z[2 * NV + v]);
      const V4 go = sigmoid4<Fast>(z[3 * NV + v]);
      c[v] = gf * c[v] + gi * gc;
      h[v] = go * tanh4<Fast>(c[v]);
    }
    for (int o = 0; o < m.outCh; ++o)
    {
      V4 acc{};
      for (int v = 0; v < NV; ++v)
        acc += h[v] * headW[o][v];
      out[o][t] = m.headB[o] + ((acc[0] + acc[1]) + (acc[2] + acc[3]));
    }
  }
  for (int v = 0; v < NV; ++v)
  {
    st(L.h + 4 * v, h[v]);
    st(L.c + 4 * v, c[v]);
  }
}

void runAny(const Model& m, bool fast, const float* const* in, float* const* out, int n)
{
  if (m.layers == 1 && m.outCh <= 4)
    switch (m.NV)
    {
      case 1: return fast ? runSingle<true, 1>(m, in, out, n) : runSingle<false, 1>(m, in, out, n);
      case 2: return fast ? runSingle<true, 2>(m, in, out, n) : runSingle<false, 2>(m, in, out, n);
      default: break;
    }
  switch (m.NV)
  {
    case 1: fast ? runT<true, 1>(m, in, out, n) : runT<false, 1>(m, in, out, n); break;
    case 2: fast ? runT<true, 2>(m, in, out, n) : runT<false, 2>(m, in, out, n); break;
    case 3: fast ? runT<true, 3>(m, in, out, n) : runT<false, 3>(m, in, out, n); break;
    case 4: fast ? runT<true, 4>(m, in, out, n) : runT<false, 4>(m, in, out, n); break;
    default: fast ? runT<true, 0>(m, in, out, n) : runT<false, 0>(m, in, out, n); break;
  }
}

} // namespace
