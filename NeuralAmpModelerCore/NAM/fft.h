// A real FFT of 2P points and the spectral multiply-add of a partitioned convolution, on the
// library's kernels (AVX2+FMA or the baseline, chosen for this CPU when the FFT is made). For users
// outside the library that convolve long responses; plain data in, plain data out.
// Construction allocates its tables; the transforms run on the audio thread without allocating.
#pragma once

#include <memory>

namespace nam
{
namespace linear_kernels
{
struct Kernels;
struct Plan;
} // namespace linear_kernels

namespace fft
{

// Columns the transforms and the multiply-add may touch past P + 1 bins: spectra are rows of bins().
constexpr int kPad = 16;

class RealFft
{
public:
  // P: a power of two, at least 16.
  explicit RealFft(int P);
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  int size() const noexcept { return mP; } // P: half the points
  int bins() const noexcept { return mBins; } // P + 1 rounded up to kPad: the length of a spectrum row

  // Twice the spectrum (bins 0..P as split real and imaginary rows) of 2P real samples; the rows'
  // padding past bin P is left as it is. scratch: 2P floats.
  void forward(const float* in, float* re, float* im, float* scratch) const noexcept;
  // The second half (P samples) of 2P times the real signal of a spectrum of P + 1 bins: twice a
  // forward spectrum times twice another gives their circular convolution times 8P. scratch: 4P floats.
  void inverseSecondHalf(const float* re, const float* im, float* out, float* scratch) const noexcept;
  // (yRe, yIm) += (aRe, aIm) * (bRe, bIm) over bins 0..P of rows of bins() (a few past P may be touched).
  void multiplyAdd(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* yRe,
                   float* yIm) const noexcept;

  // The tables for the library's own kernels.
  const linear_kernels::Plan& plan() const noexcept;

private:
  struct Tables;
  int mP;
  int mBins;
  std::unique_ptr<Tables> mTables;
  const linear_kernels::Kernels& mKernels;
};

} // namespace fft
} // namespace nam
