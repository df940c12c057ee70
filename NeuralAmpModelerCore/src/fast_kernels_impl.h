// Body of the fused layer kernels; included once per instruction set inside an anonymous
// namespace, so nothing here is shared between the builds.
#pragma once

#include "fast_kernels.h"

// Everything here must inline into the kernels: a call would sit on the dependency chain.
#define NAM_INLINE inline __attribute__((always_inline))

namespace
{

using nam::fast::Act;
using nam::fast::LayerArgs;

#ifndef NAM_VEC_BYTES
#error "NAM_VEC_BYTES must be defined"
#endif

typedef float V __attribute__((vector_size(NAM_VEC_BYTES)));
constexpr int kLanes = NAM_VEC_BYTES / 4;

NAM_INLINE V load(const float* p)
{
  V v;
  __builtin_memcpy(&v, p, sizeof(V));
  return v;
}

NAM_INLINE void store(float* p, V v)
{
  __builtin_memcpy(p, &v, sizeof(V));
}

NAM_INLINE V splat(float x)
{
  return V{} + x;
}

template <Act A>
NAM_INLINE V activate(V x, float slope)
{
  if constexpr (A == Act::ReLU)
    return x > 0.0f ? x : V{};
  else if constexpr (A == Act::LeakyReLU)
    return x > 0.0f ? x : x * slope;
  else if constexpr (A == Act::Hardtanh)
  {
    V lo = splat(-1.0f), hi = splat(1.0f);
    x = x < lo ? lo : x;
    return x > hi ? hi : x;
  }
  else if constexpr (A == Act::FastTanh)
  {
    const V ax = x < 0.0f ? -x : x;
    const V x2 = x * x;
    const float a = 2.45550750702956f, b = 0.893229853513558f, c = 0.821226666969744f;
    const float d = 2.44506634652299f, e = 0.814642734961073f;
    const V inner = x + e * x * ax;
    const V aInner = inner < 0.0f ? -inner : inner;
    return (x * (a + a * ax + (b + c * ax) * x2)) / (d + (d + x2) * aInner);
  }
  else if constexpr (A == Act::Tanh)
  {
    const float lim = 7.90531110763549805f;
    x = x < lim ? x : splat(lim);
    x = x > -lim ? x : splat(-lim);
    const V x2 = x * x;
    V p = splat(-2.76076847742355e-16f);
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 + -8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    V q = splat(1.19825839466702e-06f);
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    return (x * p) / q;
  }
  else
    return x;
}

// C channels, U vectors per row in a tile, output rows in blocks of RB.
template <int C, int U, Act A>
void layerKernel(const LayerArgs& args)
{
  // A local copy: the stores below cannot alias it, so its fields stay in registers.
  const LayerArgs g = args;
  constexpr int T = U * kLanes;
  constexpr int RB = C <= 8 ? C : (C % 8 == 0 ? 8 : 6);
  static_assert(C % RB == 0, "row blocks must divide the channels");
  const int K = g.K, S = g.S;
  const long d = g.dilation;
  alignas(64) float aTile[C * T];
  for (int t0 = 0; t0 < g.n; t0 += T)
  {
    for (int rb = 0; rb < C; rb += RB)
    {
      V z[RB][U];
      for (int o = 0; o < RB; ++o)
        for (int u = 0; u < U; ++u)
          z[o][u] = splat(g.bias[rb + o]);
      for (int s = 0; s < S; ++s)
      {
        V c[U];
        for (int u = 0; u < U; ++u)
          c[u] = load(g.cond + s * g.condStride + t0 + u * kLanes);
        for (int o = 0; o < RB; ++o)
        {
          const float m = g.mix[(rb + o) * S + s];
          for (int u = 0; u < U; ++u)
            z[o][u] += m * c[u];
        }
      }
      for (int k = 0; k < K; ++k)
      {
        const float* base = g.in + t0 - (K - 1 - k) * d;
        const float* wk = g.W + (static_cast<long>(k) * C + rb) * C;
        for (int i = 0; i < C; ++i)
        {
          V x[U];
          for (int u = 0; u < U; ++u)
            x[u] = load(base + i * g.inStride + u * kLanes);
          for (int o = 0; o < RB; ++o)
          {
            const float w = wk[o * C + i];
            for (int u = 0; u < U; ++u)
              z[o][u] += w * x[u];
          }
        }
      }
      for (int o = 0; o < RB; ++o)
        for (int u = 0; u < U; ++u)
          store(aTile + (rb + o) * T + u * kLanes, z[o][u]);
    }
    if constexpr (A == Act::Callback)
      g.callback(g.callbackCtx, aTile, C, T, T);
    else
      for (int r = 0; r < C; ++r)
        for (int u = 0; u < U; ++u)
          store(aTile + r * T + u * kLanes, activate<A>(load(aTile + r * T + u * kLanes), g.slope));
    for (int r = 0; r < C; ++r)
      for (int u = 0; u < U; ++u)
      {
        float* sp = g.skip + r * g.skipStride + t0 + u * kLanes;
        store(sp, load(sp) + load(aTile + r * T + u * kLanes));
      }
    for (int rb = 0; rb < C; rb += RB)
    {
      V r[RB][U];
      for (int o = 0; o < RB; ++o)
        for (int u = 0; u < U; ++u)
          r[o][u] = splat(g.b1[rb + o]) + load(g.in + (rb + o) * g.inStride + t0 + u * kLanes);
      for (int i = 0; i < C; ++i)
      {
        V a[U];
        for (int u = 0; u < U; ++u)
          a[u] = load(aTile + i * T + u * kLanes);
        for (int o = 0; o < RB; ++o)
        {
          const float w = g.W1[(rb + o) * C + i];
          for (int u = 0; u < U; ++u)
            r[o][u] += w * a[u];
        }
      }
      for (int o = 0; o < RB; ++o)
        for (int u = 0; u < U; ++u)
          store(g.out + (rb + o) * g.outStride + t0 + u * kLanes, r[o][u]);
    }
  }
}

// Rows rb..rb+RB-1 of the dilated conv plus mixin for one tile of kLanes columns.
template <int RB>
NAM_INLINE void convRows(const LayerArgs& g, int rb, int t0, float* aTile)
{
  const int C = g.C, K = g.K, S = g.S;
  const long d = g.dilation;
  V z[RB];
  for (int o = 0; o < RB; ++o)
    z[o] = splat(g.bias[rb + o]);
  for (int s = 0; s < S; ++s)
  {
    const V c = load(g.cond + s * g.condStride + t0);
    for (int o = 0; o < RB; ++o)
      z[o] += g.mix[(rb + o) * S + s] * c;
  }
  for (int k = 0; k < K; ++k)
  {
    const float* base = g.in + t0 - (K - 1 - k) * d;
    const float* wk = g.W + (static_cast<long>(k) * C + rb) * C;
    for (int i = 0; i < C; ++i)
    {
      const V x = load(base + i * g.inStride);
      for (int o = 0; o < RB; ++o)
        z[o] += wk[o * C + i] * x;
    }
  }
  for (int o = 0; o < RB; ++o)
    store(aTile + (rb + o) * kLanes, z[o]);
}

// Rows rb..rb+RB-1 of input + layer1x1(activation) for one tile.
template <int RB>
NAM_INLINE void residualRows(const LayerArgs& g, int rb, int t0, const float* aTile)
{
  const int C = g.C;
  V r[RB];
  for (int o = 0; o < RB; ++o)
    r[o] = splat(g.b1[rb + o]) + load(g.in + (rb + o) * g.inStride + t0);
  for (int i = 0; i < C; ++i)
  {
    const V a = load(aTile + i * kLanes);
    for (int o = 0; o < RB; ++o)
      r[o] += g.W1[(rb + o) * C + i] * a;
  }
  for (int o = 0; o < RB; ++o)
    store(g.out + (rb + o) * g.outStride + t0, r[o]);
}

// Any channel count up to kMaxAnyChannels: rows in blocks of four, then one at a time.
template <Act A>
void layerKernelAny(const LayerArgs& args)
{
  const LayerArgs g = args;
  const int C = g.C;
  alignas(64) float aTile[nam::fast::kMaxAnyChannels * kLanes];
  for (int t0 = 0; t0 < g.n; t0 += kLanes)
  {
    int rb = 0;
    for (; rb + 4 <= C; rb += 4)
      convRows<4>(g, rb, t0, aTile);
    for (; rb < C; ++rb)
      convRows<1>(g, rb, t0, aTile);
    if constexpr (A == Act::Callback)
      g.callback(g.callbackCtx, aTile, C, kLanes, kLanes);
    else
      for (int r = 0; r < C; ++r)
        store(aTile + r * kLanes, activate<A>(load(aTile + r * kLanes), g.slope));
    for (int r = 0; r < C; ++r)
    {
      float* sp = g.skip + r * g.skipStride + t0;
      store(sp, load(sp) + load(aTile + r * kLanes));
    }
    rb = 0;
    for (; rb + 4 <= C; rb += 4)
      residualRows<4>(g, rb, t0, aTile);
    for (; rb < C; ++rb)
      residualRows<1>(g, rb, t0, aTile);
  }
}

void layerAny(const LayerArgs& g)
{
  switch (g.act)
  {
    case Act::ReLU: layerKernelAny<Act::ReLU>(g); break;
    case Act::LeakyReLU: layerKernelAny<Act::LeakyReLU>(g); break;
    case Act::FastTanh: layerKernelAny<Act::FastTanh>(g); break;
    case Act::Tanh: layerKernelAny<Act::Tanh>(g); break;
    case Act::Hardtanh: layerKernelAny<Act::Hardtanh>(g); break;
    case Act::Callback: layerKernelAny<Act::Callback>(g); break;
  }
}

template <int C, int U>
void layerDispatch(const LayerArgs& g)
{
  switch (g.act)
  {
    case Act::ReLU: layerKernel<C, U, Act::ReLU>(g); break;
    case Act::LeakyReLU: layerKernel<C, U, Act::LeakyReLU>(g); break;
    case Act::FastTanh: layerKernel<C, U, Act::FastTanh>(g); break;
    case Act::Tanh: layerKernel<C, U, Act::Tanh>(g); break;
    case Act::Hardtanh: layerKernel<C, U, Act::Hardtanh>(g); break;
    case Act::Callback: layerKernel<C, U, Act::Callback>(g); break;
  }
}

// Two vectors per row for narrow layers, one for wide ones (register budget).
constexpr int kNarrowU = 2;

nam::fast::Kernels makeKernels()
{
  nam::fast::Kernels k{};
  k.layer[0] = layerDispatch<1, kNarrowU>;
  k.layer[1] = layerDispatch<2, kNarrowU>;
  k.layer[2] = layerDispatch<3, kNarrowU>;
  k.layer[3] = layerDispatch<4, kNarrowU>;
  k.layer[4] = layerDispatch<6, 1>;
  k.layer[5] = layerDispatch<8, 1>;
  k.layer[6] = layerDispatch<12, 1>;
  k.layer[7] = layerDispatch<16, 1>;
  k.any = layerAny;
  k.tile = kNarrowU * kLanes;
  return k;
}

} // namespace
