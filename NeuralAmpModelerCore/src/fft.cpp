/*
 * Computes real FFTs by handing each transform and spectrum product to a kernel table picked for
 * the CPU. Building an object for size P fills the index and twiddle tables once, and a plan of
 * raw pointers into them goes to the kernels on each transform. The methods are const and put
 * their results and working values in buffers the caller passes in.
 */
#include "NAM/fft.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "kernels.h"
#include "linear_kernels.h"

namespace nam
{

const linear_kernels::Kernels& linear_kernels::chosen()
{
#if defined(NAM_HAVE_AVX2_KERNELS)
  if (kernels::useAvx2Kernels())
    return linear_kernels::kernelsAvx2();
#endif
  return linear_kernels::kernelsDefault();
}

namespace fft
{

static_assert(kPad == linear_kernels::kPad, "spectrum rows are padded for the kernels");

// Bit reversal, the twiddles of every radix-2 stage and those of the split into even and odd samples.
struct RealFft::Tables
{
  std::vector<int> reverse;
  std::vector<float> twRe, twIm, splitRe, splitIm;
  linear_kernels::Plan plan;

  // P must be a power of two: the bit count is rounded up to cover P, so for other sizes a
  // reversed index could reach P or more.
  explicit Tables(int P)
  {
    constexpr double pi = 3.14159265358979323846;
    int bits = 0;
    while ((1 << bits) < P)
      ++bits;
    reverse.resize(static_cast<std::size_t>(P));
    for (int n = 0; n < P; ++n)
    {
      // With P = 8 there are 3 bits, so n = 3 (011) becomes 6 (110).
      int r = 0;
      for (int b = 0; b < bits; ++b)
        r |= ((n >> b) & 1) << (bits - 1 - b);
      reverse[static_cast<std::size_t>(n)] = r;
    }
    // The stages lie end to end: the one with s twiddles starts at index s - 1, so s = 4 takes
    // entries 3 to 6, and P - 1 are stored in all.
    for (int s = 1; s < P; s *= 2)
      for (int j = 0; j < s; ++j)
      {
        twRe.push_back(static_cast<float>(std::cos(-pi * j / s)));
        twIm.push_back(static_cast<float>(std::sin(-pi * j / s)));
      }
    for (int k = 0; k <= P; ++k)
    {
      splitRe.push_back(static_cast<float>(std::cos(-pi * k / P)));
      splitIm.push_back(static_cast<float>(std::sin(-pi * k / P)));
    }
    // The pointers are taken only now because push_back may move a vector's storage. Copying a
    // Tables would leave the copy's plan pointing into the source.
    plan.P = P;
    plan.reverse = reverse.data();
    plan.twiddleRe = twRe.data();
    plan.twiddleIm = twIm.data();
    plan.splitRe = splitRe.data();
    plan.splitIm = splitIm.data();
  }
};

RealFft::RealFft(int P)
: mP(P)
, mBins((P + 1 + kPad - 1) / kPad * kPad)
, mTables(std::make_unique<Tables>(P))
, mKernels(linear_kernels::chosen())
{
}

// Defined here, where Tables is complete, since destroying the owning pointer needs the full type.
RealFft::~RealFft() = default;

void RealFft::forward(const float* in, float* re, float* im, float* scratch) const noexcept
{
  mKernels.forward(mTables->plan, in, re, im, scratch);
}

void RealFft::inverseSecondHalf(const float* re, const float* im, float* out, float* scratch) const noexcept
{
  mKernels.inverse(mTables->plan, re, im, out, scratch);
}

void RealFft::multiplyAdd(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* yRe,
                          float* yIm) const noexcept
{
  // Bins past P are zero in every spectrum; the kernel rounds P + 1 up to its vector width, within the row.
  mKernels.multiplyAdd(aRe, aIm, bRe, bIm, yRe, yIm, mP + 1);
}

const linear_kernels::Plan& RealFft::plan() const noexcept
{
  return mTables->plan;
}

} // namespace fft
} // namespace nam
