// Body of the fused layer kernels; included once per instruction set inside an anonymous
// namespace, so nothing here is shared between the builds.
#pragma once

#include "fast_kernels.h"

// Everything here must inline into the kernels: a call would sit on the dependency chain.
#define NAM_INLINE inline __attribute__((always_inline))

namespace
{

using nam::fast::Act;
using nam::fast::ConvArgs;
using nam::fast::LayerArgs;

#ifndef NAM_VEC_BYTES
#error "NAM_VEC_BYTES must be defined"
#endif

typedef float V __attribute__((vector_size(NAM_VEC_BYTES)));
typedef int VI __attribute__((vector_size(NAM_VEC_BYTES)));
constexpr int kLanes = NAM_VEC_BYTES / 4;
// A block's last tile is cut to whole vectors, so no kernel writes a vector's width past the block end.
static_assert(kLanes <= nam::fast::kMaxTile, "the buffers' padding must hold a vector");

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

// A load the compiler keeps in a register. With AVX-512 g++ folds a load into every multiply-add that reads
// it, so each input vector of a layer's convolution was read once per output row and the loads, not the
// multiply-adds, bounded the loop; the empty asm makes the vector one value it must hold. The same sums.
NAM_INLINE V loadHeld(const float* p)
{
  V v = load(p);
#if NAM_VEC_BYTES == 64
  asm("" : "+v"(v));
#endif
  return v;
}

NAM_INLINE V splat(float x)
{
  return V{} + x;
}

// |x| by clearing the sign bit: one operation where a compare and select take three. The same values as
// (x < 0 ? -x : x) except for the sign of a zero, which the fast tanh's sums and products do not pass on.
NAM_INLINE V magnitude(V x)
{
  VI bits;
  __builtin_memcpy(&bits, &x, sizeof(V));
  bits &= 0x7fffffff;
  V m;
  __builtin_memcpy(&m, &bits, sizeof(V));
  return m;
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
    const V ax = magnitude(x);
    const V x2 = x * x;
    const float a = 2.45550750702956f, b = 0.893229853513558f, c = 0.821226666969744f;
    const float d = 2.44506634652299f, e = 0.814642734961073f;
    const V inner = x + e * x * ax;
    const V aInner = magnitude(inner);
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
  else if constexpr (A == Act::Sigmoid)
    return 0.5f * activate<Act::Tanh>(0.5f * x, slope) + 0.5f;
  else
    return x;
}

// Tiles of U vectors per row from column tBegin on while they start before tEnd: C channels, output rows
// in blocks of RB. A gated layer (Gated) computes 2C rows and multiplies act(top) by A2(bottom); with
// A = Callback both halves go through their callbacks.
template <int C, int U, Act A, bool Gated, Act A2>
NAM_INLINE void layerTiles(const LayerArgs& g, int tBegin, int tEnd)
{
  constexpr int T = U * kLanes;
  constexpr int R = Gated ? 2 * C : C;
  constexpr int RB = C <= 8 ? C : (C % 8 == 0 ? 8 : 6);
  static_assert(C % RB == 0, "row blocks must divide the channels");
  const int K = g.K, S = g.S;
  const long d = g.dilation;
  alignas(64) float aTile[R * T];
  for (int t0 = tBegin; t0 < tEnd; t0 += T)
  {
    for (int rb = 0; rb < R; rb += RB)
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
        const float* wk = g.W + (static_cast<long>(k) * R + rb) * C;
        for (int i = 0; i < C; ++i)
        {
          V x[U];
          for (int u = 0; u < U; ++u)
            x[u] = loadHeld(base + i * g.inStride + u * kLanes);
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
    {
      g.callback(g.callbackCtx, aTile, C, T, T);
      if constexpr (Gated)
      {
        g.callback(g.callback2Ctx, aTile + C * T, C, T, T);
        for (int r = 0; r < C; ++r)
          for (int u = 0; u < U; ++u)
            store(aTile + r * T + u * kLanes, load(aTile + r * T + u * kLanes) * load(aTile + (C + r) * T + u * kLanes));
      }
    }
    else
      for (int r = 0; r < C; ++r)
        for (int u = 0; u < U; ++u)
        {
          V a = activate<A>(load(aTile + r * T + u * kLanes), g.slope);
          if constexpr (Gated)
            a *= activate<A2>(load(aTile + (C + r) * T + u * kLanes), 0.0f);
          store(aTile + r * T + u * kLanes, a);
        }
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

// A block's last tile in as few vectors per row as cover it (`vectors`, fewer than U).
template <int C, int U, Act A, bool Gated, Act A2>
NAM_INLINE void layerTail(const LayerArgs& g, int t0, int vectors)
{
  if constexpr (U > 1)
    if (vectors < U)
      return layerTail<C, U - 1, A, Gated, A2>(g, t0, vectors);
  layerTiles<C, U, A, Gated, A2>(g, t0, t0 + 1);
}

// Tiles of U vectors per row; a last tile that needs fewer runs with fewer, so no kernel writes a
// vector's width past the block end. Each column's sums are the same whatever tile it falls in.
template <int C, int U, Act A, bool Gated, Act A2>
void layerKernel(const LayerArgs& args)
{
  // A local copy: the stores below cannot alias it, so its fields stay in registers.
  const LayerArgs g = args;
  constexpr int T = U * kLanes;
  const int vectors = (g.n + kLanes - 1) / kLanes;
  const int loopEnd = vectors % U == 0 ? g.n : g.n - g.n % T;
  layerTiles<C, U, A, Gated, A2>(g, 0, loopEnd);
  if (loopEnd < g.n)
    layerTail<C, U, A, Gated, A2>(g, loopEnd, vectors % U);
}

// Rows rb..rb+RB-1 of the dilated conv plus mixin for one tile of kLanes columns (R rows in all).
template <int RB>
NAM_INLINE void convRows(const LayerArgs& g, int R, int rb, int t0, float* aTile)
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
    const float* wk = g.W + (static_cast<long>(k) * R + rb) * C;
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
template <Act A, bool Gated, Act A2>
void layerKernelAny(const LayerArgs& args)
{
  const LayerArgs g = args;
  const int C = g.C;
  const int R = Gated ? 2 * C : C;
  alignas(64) float aTile[2 * nam::fast::kMaxAnyChannels * kLanes];
  for (int t0 = 0; t0 < g.n; t0 += kLanes)
  {
    int rb = 0;
    for (; rb + 4 <= R; rb += 4)
      convRows<4>(g, R, rb, t0, aTile);
    for (; rb < R; ++rb)
      convRows<1>(g, R, rb, t0, aTile);
    if constexpr (A == Act::Callback)
    {
      g.callback(g.callbackCtx, aTile, C, kLanes, kLanes);
      if constexpr (Gated)
      {
        g.callback(g.callback2Ctx, aTile + C * kLanes, C, kLanes, kLanes);
        for (int r = 0; r < C; ++r)
          store(aTile + r * kLanes, load(aTile + r * kLanes) * load(aTile + (C + r) * kLanes));
      }
    }
    else
      for (int r = 0; r < C; ++r)
      {
        V a = activate<A>(load(aTile + r * kLanes), g.slope);
        if constexpr (Gated)
          a *= activate<A2>(load(aTile + (C + r) * kLanes), 0.0f);
        store(aTile + r * kLanes, a);
      }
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

// The activation (and for gated layers the secondary one) picks the instantiation; gated layers
// with a secondary other than Sigmoid, or a primary applied by callback, run both by callback.
template <template <Act, bool, Act> class F>
void dispatchLayer(const LayerArgs& g)
{
  if (g.gated)
  {
    if (g.act2 == Act::Sigmoid)
      switch (g.act)
      {
        case Act::ReLU: return F<Act::ReLU, true, Act::Sigmoid>::run(g);
        case Act::LeakyReLU: return F<Act::LeakyReLU, true, Act::Sigmoid>::run(g);
        case Act::FastTanh: return F<Act::FastTanh, true, Act::Sigmoid>::run(g);
        case Act::Tanh: return F<Act::Tanh, true, Act::Sigmoid>::run(g);
        case Act::Hardtanh: return F<Act::Hardtanh, true, Act::Sigmoid>::run(g);
        case Act::Sigmoid: return F<Act::Sigmoid, true, Act::Sigmoid>::run(g);
        case Act::Callback: break;
      }
    return F<Act::Callback, true, Act::Callback>::run(g);
  }
  switch (g.act)
  {
    case Act::ReLU: return F<Act::ReLU, false, Act::Sigmoid>::run(g);
    case Act::LeakyReLU: return F<Act::LeakyReLU, false, Act::Sigmoid>::run(g);
    case Act::FastTanh: return F<Act::FastTanh, false, Act::Sigmoid>::run(g);
    case Act::Tanh: return F<Act::Tanh, false, Act::Sigmoid>::run(g);
    case Act::Hardtanh: return F<Act::Hardtanh, false, Act::Sigmoid>::run(g);
    case Act::Sigmoid: return F<Act::Sigmoid, false, Act::Sigmoid>::run(g);
    case Act::Callback: return F<Act::Callback, false, Act::Sigmoid>::run(g);
  }
}

template <int C, int U>
struct LayerFixed
{
  template <Act A, bool Gated, Act A2>
  struct With
  {
    static void run(const LayerArgs& g) { layerKernel<C, U, A, Gated, A2>(g); }
  };
};

template <Act A, bool Gated, Act A2>
struct LayerAny
{
  static void run(const LayerArgs& g) { layerKernelAny<A, Gated, A2>(g); }
};

template <int C, int U>
void layerDispatch(const LayerArgs& g)
{
  dispatchLayer<LayerFixed<C, U>::template With>(g);
}

void layerAny(const LayerArgs& g)
{
  dispatchLayer<LayerAny>(g);
}

// O output rows (in blocks of RB), U vectors per row: tiles of a ConvNet block from column tBegin on while
// they start before tEnd.
template <int O, int U, Act A>
NAM_INLINE void convTiles(const ConvArgs& g, int tBegin, int tEnd)
{
  constexpr int T = U * kLanes;
  constexpr int RB = O <= 8 ? O : (O % 8 == 0 ? 8 : 6);
  static_assert(O % RB == 0, "row blocks must divide the rows");
  const int K = g.K, I = g.I;
  const long d = g.dilation;
  for (int t0 = tBegin; t0 < tEnd; t0 += T)
  {
    for (int rb = 0; rb < O; rb += RB)
    {
      V z[RB][U];
      for (int o = 0; o < RB; ++o)
        for (int u = 0; u < U; ++u)
          z[o][u] = splat(g.bias ? g.bias[rb + o] : 0.0f);
      for (int k = 0; k < K; ++k)
      {
        const float* base = g.in + t0 - (K - 1 - k) * d;
        const float* wk = g.W + (static_cast<long>(k) * O + rb) * I;
        for (int i = 0; i < I; ++i)
        {
          V x[U];
          for (int u = 0; u < U; ++u)
            x[u] = load(base + i * g.inStride + u * kLanes);
          for (int o = 0; o < RB; ++o)
          {
            const float w = wk[o * I + i];
            for (int u = 0; u < U; ++u)
              z[o][u] += w * x[u];
          }
        }
      }
      for (int o = 0; o < RB; ++o)
      {
        const float sc = g.scale ? g.scale[rb + o] : 1.0f, lc = g.scale ? g.loc[rb + o] : 0.0f;
        for (int u = 0; u < U; ++u)
        {
          V y = z[o][u];
          if (g.scale)
            y = y * sc + lc;
          if constexpr (A != Act::Callback)
            y = activate<A>(y, g.slope);
          store(g.out + (rb + o) * g.outStride + t0 + u * kLanes, y);
        }
      }
    }
    if constexpr (A == Act::Callback)
      g.callback(g.callbackCtx, g.out + t0, O, g.outStride, T);
  }
}

template <int O, int U, Act A>
NAM_INLINE void convTail(const ConvArgs& g, int t0, int vectors)
{
  if constexpr (U > 1)
    if (vectors < U)
      return convTail<O, U - 1, A>(g, t0, vectors);
  convTiles<O, U, A>(g, t0, t0 + 1);
}

// Tiles as the layers take them.
template <int O, int U, Act A>
void convKernel(const ConvArgs& args)
{
  const ConvArgs g = args;
  constexpr int T = U * kLanes;
  const int vectors = (g.n + kLanes - 1) / kLanes;
  const int loopEnd = vectors % U == 0 ? g.n : g.n - g.n % T;
  convTiles<O, U, A>(g, 0, loopEnd);
  if (loopEnd < g.n)
    convTail<O, U, A>(g, loopEnd, vectors % U);
}

// Any row count up to kMaxAnyChannels, one vector of columns at a time.
template <Act A>
void convKernelAny(const ConvArgs& args)
{
  const ConvArgs g = args;
  const int K = g.K, I = g.I, O = g.O;
  const long d = g.dilation;
  for (int t0 = 0; t0 < g.n; t0 += kLanes)
  {
    for (int o = 0; o < O; ++o)
    {
      V z = splat(g.bias ? g.bias[o] : 0.0f);
      for (int k = 0; k < K; ++k)
      {
        const float* base = g.in + t0 - (K - 1 - k) * d;
        const float* wk = g.W + (static_cast<long>(k) * O + o) * I;
        for (int i = 0; i < I; ++i)
          z += wk[i] * load(base + i * g.inStride);
      }
      if (g.scale)
        z = z * g.scale[o] + g.loc[o];
      if constexpr (A != Act::Callback)
        z = activate<A>(z, g.slope);
      store(g.out + o * g.outStride + t0, z);
    }
    if constexpr (A == Act::Callback)
      g.callback(g.callbackCtx, g.out + t0, O, g.outStride, kLanes);
  }
}

template <template <Act> class F>
void dispatchConv(const ConvArgs& g)
{
  switch (g.act)
  {
    case Act::ReLU: return F<Act::ReLU>::run(g);
    case Act::LeakyReLU: return F<Act::LeakyReLU>::run(g);
    case Act::FastTanh: return F<Act::FastTanh>::run(g);
    case Act::Tanh: return F<Act::Tanh>::run(g);
    case Act::Hardtanh: return F<Act::Hardtanh>::run(g);
    case Act::Sigmoid: return F<Act::Sigmoid>::run(g);
    case Act::Callback: return F<Act::Callback>::run(g);
  }
}

template <int O, int U>
struct ConvFixed
{
  template <Act A>
  struct With
  {
    static void run(const ConvArgs& g) { convKernel<O, U, A>(g); }
  };
};

template <Act A>
struct ConvAny
{
  static void run(const ConvArgs& g) { convKernelAny<A>(g); }
};

template <int O, int U>
void convDispatch(const ConvArgs& g)
{
  dispatchConv<ConvFixed<O, U>::template With>(g);
}

void convAny(const ConvArgs& g)
{
  dispatchConv<ConvAny>(g);
}

// Two vectors per row for narrow layers, one for wide ones (register budget). Three channels take three:
// nine accumulators, three inputs and a weight still fit the sixteen registers, and the nine independent
// chains keep the multiply-adds busy (the captures' shape). With AVX-512's thirty-two registers they take
// four: twelve chains, and a 128-sample block is two whole tiles.
constexpr int kNarrowU = 2;
constexpr int kThreeChannelU = kLanes == 16 ? 4 : 3;

nam::fast::Kernels makeKernels()
{
  nam::fast::Kernels k{};
  k.layer[0] = layerDispatch<1, kNarrowU>;
  k.layer[1] = layerDispatch<2, kNarrowU>;
  k.layer[2] = layerDispatch<3, kThreeChannelU>;
  k.layer[3] = layerDispatch<4, kNarrowU>;
  k.layer[4] = layerDispatch<6, 1>;
  k.layer[5] = layerDispatch<8, 1>;
  k.layer[6] = layerDispatch<12, 1>;
  k.layer[7] = layerDispatch<16, 1>;
  k.any = layerAny;
  k.conv[0] = convDispatch<1, kNarrowU>;
  k.conv[1] = convDispatch<2, kNarrowU>;
  k.conv[2] = convDispatch<3, kNarrowU>;
  k.conv[3] = convDispatch<4, kNarrowU>;
  k.conv[4] = convDispatch<6, 1>;
  k.conv[5] = convDispatch<8, 1>;
  k.conv[6] = convDispatch<12, 1>;
  k.conv[7] = convDispatch<16, 1>;
  k.convAny = convAny;
  k.tile = kNarrowU * kLanes;
  return k;
}

} // namespace
