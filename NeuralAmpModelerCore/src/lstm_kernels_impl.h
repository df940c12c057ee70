// Body of the LSTM kernels; included once per instruction set inside an anonymous namespace.
#pragma once

#include "lstm_kernels.h"

namespace
{

using nam::lstm_kernels::Cell;
using nam::lstm_kernels::Model;

typedef float V4 __attribute__((vector_size(16)));

inline V4 splat(float x)
{
  return V4{} + x;
}

inline V4 ld(const float* p)
{
  V4 v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}

inline void st(float* p, V4 v)
{
  __builtin_memcpy(p, &v, sizeof(v));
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

// tanh within 3e-8 (a float rational minimax form): much shorter latency than exp + divide.
inline V4 tanhRational(V4 x)
{
  const float lim = 7.90531110763549805f;
  x = x < lim ? x : splat(lim);
  x = x > -lim ? x : splat(-lim);
  const V4 x2 = x * x;
  V4 p = splat(-2.76076847742355e-16f);
  p = p * x2 + 2.00018790482477e-13f;
  p = p * x2 + -8.60467152213735e-11f;
  p = p * x2 + 5.12229709037114e-08f;
  p = p * x2 + 1.48572235717979e-05f;
  p = p * x2 + 6.37261928875436e-04f;
  p = p * x2 + 4.89352455891786e-03f;
  V4 q = splat(1.19825839466702e-06f);
  q = q * x2 + 1.18534705686654e-04f;
  q = q * x2 + 2.26843463243900e-03f;
  q = q * x2 + 4.89352518554385e-03f;
  return (x * p) / q;
}

template <bool Fast>
inline V4 sigmoid4(V4 x)
{
  if constexpr (Fast)
    return 0.5f * (fastTanh4(0.5f * x) + 1.0f);
  else
    return 0.5f * tanhRational(0.5f * x) + 0.5f;
}

template <bool Fast>
inline V4 tanh4(V4 x)
{
  if constexpr (Fast)
    return fastTanh4(x);
  else
    return tanhRational(x);
}

// NVT > 0 fixes the vectors per gate group so the gates stay in registers.
template <bool Fast, int NVT>
inline void step(const Cell& L, const float* x, int H, int nvRuntime)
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

void runAny(const Model& m, bool fast, const float* const* in, float* const* out, int n)
{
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
