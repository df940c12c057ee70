// Body of the Linear kernels; included once per instruction set inside an anonymous namespace,
// so nothing here is shared between the builds.
#pragma once

#include "linear_kernels.h"

#define NAM_INLINE inline __attribute__((always_inline))

namespace
{

using nam::linear_kernels::Plan;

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

// U vectors of outputs at once: every tap is one broadcast and U loads for U multiply-adds.
template <int U>
NAM_INLINE void firTile(const float* h, int taps, const float* x, float* y, float bias)
{
  V acc[U];
  for (int u = 0; u < U; ++u)
    acc[u] = splat(bias);
  for (int k = 0; k < taps; ++k)
  {
    const V hk = splat(h[k]);
    const float* xk = x - k;
    for (int u = 0; u < U; ++u)
      acc[u] += hk * load(xk + u * kLanes);
  }
  for (int u = 0; u < U; ++u)
    store(y + u * kLanes, acc[u]);
}

void fir(const float* h, int taps, const float* x, float* y, int n, float bias)
{
  constexpr int U = 4;
  int t = 0;
  for (; t + U * kLanes <= n; t += U * kLanes)
    firTile<U>(h, taps, x + t, y + t, bias);
  for (; t < n; t += kLanes)
    firTile<1>(h, taps, x + t, y + t, bias);
}

NAM_INLINE V reverseLanes(V v)
{
#if NAM_VEC_BYTES == 32
  return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
#else
  return __builtin_shufflevector(v, v, 3, 2, 1, 0);
#endif
}

// The first three radix-2 stages as one 8-point pass per group, reading its inputs in bit-reversed
// order straight from (srcRe, srcIm) with element stride `step`: the fixed twiddles 1, -i and
// (1 - i) / sqrt 2 need no table.
NAM_INLINE void radix8Pass(const Plan& plan, const float* __restrict srcRe, const float* __restrict srcIm, int step,
                           float* __restrict re, float* __restrict im)
{
  constexpr float h = 0.70710678118654752f;
  const int P = plan.P;
  for (int g = 0; g < P; g += 8)
  {
    float r[8], i[8];
    for (int j = 0; j < 8; ++j)
    {
      const int src = plan.reverse[g + j] * step;
      r[j] = srcRe[src];
      i[j] = srcIm[src];
    }
    // Span 1.
    for (int j = 0; j < 8; j += 2)
    {
      const float ar = r[j], ai = i[j], br = r[j + 1], bi = i[j + 1];
      r[j] = ar + br;
      i[j] = ai + bi;
      r[j + 1] = ar - br;
      i[j + 1] = ai - bi;
    }
    // Span 2: twiddles 1 and -i.
    for (int j = 0; j < 8; j += 4)
    {
      float ar = r[j], ai = i[j], br = r[j + 2], bi = i[j + 2];
      r[j] = ar + br;
      i[j] = ai + bi;
      r[j + 2] = ar - br;
      i[j + 2] = ai - bi;
      ar = r[j + 1];
      ai = i[j + 1];
      br = i[j + 3]; // -i * b
      bi = -r[j + 3];
      r[j + 1] = ar + br;
      i[j + 1] = ai + bi;
      r[j + 3] = ar - br;
      i[j + 3] = ai - bi;
    }
    // Span 4: twiddles 1, (1 - i) / sqrt 2, -i, -(1 + i) / sqrt 2.
    float tr[4], ti[4];
    tr[0] = r[4];
    ti[0] = i[4];
    tr[1] = h * (r[5] + i[5]);
    ti[1] = h * (i[5] - r[5]);
    tr[2] = i[6];
    ti[2] = -r[6];
    tr[3] = h * (i[7] - r[7]);
    ti[3] = -h * (r[7] + i[7]);
    for (int j = 0; j < 4; ++j)
    {
      re[g + j] = r[j] + tr[j];
      im[g + j] = i[j] + ti[j];
      re[g + j + 4] = r[j] - tr[j];
      im[g + j + 4] = i[j] - ti[j];
    }
  }
}

// Complex FFT of plan.P points (split real/imaginary) from inputs read in bit-reversed order:
// radix-2 decimation in time, the first three stages as one radix-8 pass.
NAM_INLINE void complexFft(const Plan& plan, const float* srcRe, const float* srcIm, int step, float* __restrict re,
                           float* __restrict im)
{
  const int P = plan.P;
  radix8Pass(plan, srcRe, srcIm, step, re, im);
  for (int s = 8; s < P; s *= 2)
  {
    const float* __restrict wr = plan.twiddleRe + (s - 1);
    const float* __restrict wi = plan.twiddleIm + (s - 1);
    for (int g = 0; g < P; g += 2 * s)
    {
      float* __restrict ar = re + g;
      float* __restrict ai = im + g;
      float* __restrict br = re + g + s;
      float* __restrict bi = im + g + s;
      for (int j = 0; j < s; j += kLanes)
      {
        const V wR = load(wr + j), wI = load(wi + j);
        const V bR = load(br + j), bI = load(bi + j);
        const V tR = wR * bR - wI * bI;
        const V tI = wR * bI + wI * bR;
        const V xR = load(ar + j), xI = load(ai + j);
        store(ar + j, xR + tR);
        store(ai + j, xI + tI);
        store(br + j, xR - tR);
        store(bi + j, xI - tI);
      }
    }
  }
}

// Twice the spectrum X[0..P] of 2P real samples: the P-point FFT of z[n] = in[2n] + i in[2n+1],
// split into the spectra of the even and the odd samples, E and O, as X[k] = E[k] + W^k O[k] and
// X[P - k] = conj(E[k] - W^k O[k]) with W = exp(-i pi / P).
void forward(const Plan& plan, const float* in, float* re, float* im, float* scratch)
{
  const int P = plan.P;
  float* __restrict zr = scratch;
  float* __restrict zi = scratch + P;
  complexFft(plan, in, in + 1, 2, zr, zi);
  re[0] = 2.0f * (zr[0] + zi[0]);
  im[0] = 0.0f;
  re[P] = 2.0f * (zr[0] - zi[0]);
  im[P] = 0.0f;
  // k = 1 .. P/2 (k = P/2 pairs with itself and both forms agree there).
  for (int k = 1; k <= P / 2; k += kLanes)
  {
    const int m = P - k - (kLanes - 1); // first of the mirrored bins P - k - L + 1 .. P - k
    const V Ar = load(zr + k), Ai = load(zi + k);
    const V Br = reverseLanes(load(zr + m)), Bi = -reverseLanes(load(zi + m));
    const V Er = Ar + Br, Ei = Ai + Bi;
    const V Or = Ai - Bi, Oi = Br - Ar; // (A - B) / i
    const V wr = load(plan.splitRe + k), wi = load(plan.splitIm + k);
    const V Tr = wr * Or - wi * Oi, Ti = wr * Oi + wi * Or;
    store(re + k, Er + Tr);
    store(im + k, Ei + Ti);
    store(re + m, reverseLanes(Er - Tr));
    store(im + m, reverseLanes(Ti - Ei));
  }
}

// The second half (samples P .. 2P-1) of 2P times the real signal of the spectrum X[0..P]: the
// even and odd spectra are joined into one P-point spectrum Z[k] = E[k] + i O[k] (and
// Z[P - k] = conj(E[k]) + i conj(O[k])), whose inverse FFT is taken as a forward FFT with real and
// imaginary parts swapped. scratch: 4P floats.
void inverse(const Plan& plan, const float* re, const float* im, float* out, float* scratch)
{
  const int P = plan.P;
  float* __restrict swR = scratch; // imaginary part of Z, natural order
  float* __restrict swI = scratch + P; // real part of Z
  float* __restrict zr = scratch + 2 * P;
  float* __restrict zi = scratch + 3 * P;
  {
    // k = 0 pairs with the Nyquist bin.
    const float Er = re[0] + re[P], Dr = re[0] - re[P];
    swI[0] = Er; // the imaginary parts of bins 0 and P are zero
    swR[0] = Dr;
  }
  for (int k = 1; k <= P / 2; k += kLanes)
  {
    const int m = P - k - (kLanes - 1);
    const V Ar = load(re + k), Ai = load(im + k);
    const V Br = reverseLanes(load(re + m)), Bi = -reverseLanes(load(im + m));
    const V Er = Ar + Br, Ei = Ai + Bi;
    const V Dr = Ar - Br, Di = Ai - Bi;
    const V wr = load(plan.splitRe + k), wi = load(plan.splitIm + k);
    const V Or = Dr * wr + Di * wi, Oi = Di * wr - Dr * wi;
    // Z[k] = (Er - Oi) + i (Ei + Or); Z[P - k] = (Er + Oi) + i (Or - Ei).
    store(swI + k, Er - Oi);
    store(swR + k, Ei + Or);
    store(swI + m, reverseLanes(Er + Oi));
    store(swR + m, reverseLanes(Or - Ei));
  }
  complexFft(plan, swR, swI, 1, zr, zi);
  // Sample 2n is the real part (the swapped zi), 2n + 1 the imaginary part.
  const int half = P / 2;
  for (int n = 0; n < half; ++n)
  {
    out[2 * n] = zi[half + n];
    out[2 * n + 1] = zr[half + n];
  }
}

void multiplyAdd(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* yRe, float* yIm,
                 int bins)
{
  for (int k = 0; k < bins; k += kLanes)
  {
    const V ar = load(aRe + k), ai = load(aIm + k), br = load(bRe + k), bi = load(bIm + k);
    store(yRe + k, load(yRe + k) + (ar * br - ai * bi));
    store(yIm + k, load(yIm + k) + (ar * bi + ai * br));
  }
}

nam::linear_kernels::Kernels makeKernels()
{
  nam::linear_kernels::Kernels k{};
  k.fir = fir;
  k.forward = forward;
  k.inverse = inverse;
  k.multiplyAdd = multiplyAdd;
  return k;
}

} // namespace
