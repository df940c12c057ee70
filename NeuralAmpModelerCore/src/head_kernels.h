// The WaveNet head's convolution over the skip sum, built once per instruction set. Each output column gets
// its bias and then every term's product in a fixed order, a multiply and then an add (never fused), so
// every build gives the same sums.
// Plain data only: the instruction-set builds must share no inline code with the rest.
#pragma once

namespace nam
{
namespace head
{

// One non-zero weight of one output row: w times skip row `row`, `offset` columns back.
struct Term
{
  int row = 0;
  long offset = 0;
  float w = 0.0f;
};

// Columns produced at a time; a call writes up to kRun - 1 columns past n and reads as far past them in
// the skip rows (their padding).
constexpr int kRun = 24;

// y[t] = bias + sum over the terms of w * skip[row][t - offset], for t in 0..n-1.
using RowFn = void (*)(const Term* terms, int count, float bias, const float* skip, long skipStride, float* y, int n);

RowFn rowDefault();
RowFn rowAvx2(); // only call when the CPU has AVX2

} // namespace head
} // namespace nam
