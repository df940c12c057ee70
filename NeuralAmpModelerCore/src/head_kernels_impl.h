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

void headRow(const nam::head::Term* terms, int count, float bias, const float* skip, long skipStride, float* y, int n)
{
  for (int t0 = 0; t0 < n; t0 += nam::head::kRun)
  {
    V acc[kVectors];
    for (int v = 0; v < kVectors; ++v)
      acc[v] = V{} + bias;
    for (int k = 0; k < count; ++k)
    {
      const nam::head::Term& term = terms[k];
      const float* x = skip + term.row * skipStride + t0 - term.offset;
      for (int v = 0; v < kVectors; ++v)
      {
        const V product = term.w * load(x + v * kLanes);
        acc[v] += product;
      }
    }
    for (int v = 0; v < kVectors; ++v)
      __builtin_memcpy(y + t0 + v * kLanes, &acc[v], sizeof(V));
  }
}

} // namespace
