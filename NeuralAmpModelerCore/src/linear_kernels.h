// Kernels of the Linear model: a register-blocked direct convolution, the real FFT of the
// partitioned convolution and its spectral multiply-accumulate. Built once per instruction set
// (see fast_kernels.h for why the interface is plain data). Audio thread: no allocation.
#pragma once

namespace nam
{
namespace linear_kernels
{

// Columns a kernel may read or write past the end of a block; buffers carry this much padding.
constexpr int kPad = 16;

// Tables of a real FFT of 2 * P points (P a power of two, 8 <= P), built by makePlan.
struct Plan
{
  int P = 0; // complex size
  const int* reverse = nullptr; // P: bit reversal of the P indices
  const float* twiddleRe = nullptr; // P - 1: per stage of span s (s = 1, 2, 4, ...), s entries
  const float* twiddleIm = nullptr;
  const float* splitRe = nullptr; // P + 1: exp(-i pi k / P), k = 0..P
  const float* splitIm = nullptr;
};

struct Kernels
{
  // y[t] = bias + sum_{k < taps} h[k] * x[t - k] for t = 0..n-1; x[-taps+1 .. n + kPad) readable,
  // y[0 .. n + kPad) writable.
  void (*fir)(const float* h, int taps, const float* x, float* y, int n, float bias);
  // Twice the spectrum (P + 1 bins, split real/imaginary) of 2 * P real samples.
  // scratch: 2 * P floats.
  void (*forward)(const Plan& plan, const float* in, float* re, float* im, float* scratch);
  // The second half (P samples) of the real signal of a spectrum of P + 1 bins, times 2P.
  // scratch: 4 * P floats.
  void (*inverse)(const Plan& plan, const float* re, const float* im, float* out, float* scratch);
  // (yRe, yIm) += (aRe, aIm) * (bRe, bIm) over `bins` bins; bins may be rounded up to kPad.
  void (*multiplyAdd)(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* yRe, float* yIm,
                      int bins);
};

const Kernels& kernelsDefault();
const Kernels& kernelsAvx2(); // only call when the CPU has AVX2 and FMA
// AVX2+FMA when the CPU has them, unless NAM_BASELINE_KERNELS=1 asks for the baseline.
const Kernels& chosen();

} // namespace linear_kernels
} // namespace nam
