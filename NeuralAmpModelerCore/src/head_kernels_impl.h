// Body of the head kernels; included once per instruction set inside an anonymous namespace.
#pragma once

#include "head_kernels.h"

#ifndef NAM_VEC_BYTES
#error "NAM_VEC_BYTES must be defined"
#endif

namespace
{

typedef float V __attribute__((vector_size(NAM_VEC_BYTES)));
constexpr int kLanes = NAM_VEC_BYTES / 4;
constexpr int kVectors = nam::head::kRun / kLanes;
static_assert(nam::head::kRun % kLanes == 0, "a run is whole vectors");

inline V load(const float* p)
{
  V v;
  __builtin_memcpy(&v, p, sizeof(V));
  return v;
}

// Runs of kRun columns side by side from column t0: each accumulator's sum is one chain of additions, so a
// single run waits on the adder's latency; several runs keep more chains going. Each column's terms are
// added in the same order whatever the grouping.
template <int Runs>
inline void headRuns(const nam::head::Term* terms, int count, float bias, const float* skip, long skipStride, float* y,
                     int t0)
{
  constexpr int kAcc = Runs * kVectors;
  V acc[kAcc];
  for (int v = 0; v < kAcc; ++v)
    acc[v] = V{} + bias;
  for (int k = 0; k < count; ++k)
  {
    const nam::head::Term& term = terms[k];
    const float* x = skip + term.row * skipStride + t0 - term.offset;
    for (int v = 0; v < kAcc; ++v)
    {
      const V product = term.w * load(x + v * kLanes);
      acc[v] += product;
    }
  }
  for (int v = 0; v < kAcc; ++v)
    __builtin_memcpy(y + t0 + v * kLanes, &acc[v], sizeof(V));
}

// As many accumulators as the registers hold beside a product and the weight.
constexpr int kRunsAtOnce = 12 / kVectors;

template <int Runs>
inline void headRunsUpTo(const nam::head::Term* terms, int count, float bias, const float* skip, long skipStride,
                         float* y, int t0, int runs)
{
  if constexpr (Runs > 1)
    if (runs < Runs)
      return headRunsUpTo<Runs - 1>(terms, count, bias, skip, skipStride, y, t0, runs);
  headRuns<Runs>(terms, count, bias, skip, skipStride, y, t0);
}

void headRow(const nam::head::Term* terms, int count, float bias, const float* skip, long skipStride, float* y, int n)
{
  constexpr int kGroup = kRunsAtOnce * nam::head::kRun;
  int t0 = 0;
  for (; t0 + kGroup <= n; t0 += kGroup)
    headRuns<kRunsAtOnce>(terms, count, bias, skip, skipStride, y, t0);
  if (t0 < n)
    headRunsUpTo<kRunsAtOnce>(terms, count, bias, skip, skipStride, y, t0, (n - t0 + nam::head::kRun - 1) / nam::head::kRun);
}

} // namespace
