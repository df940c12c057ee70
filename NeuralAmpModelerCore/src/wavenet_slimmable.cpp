/*
 * Presents several ready-built models as one DSP and runs one at a time, chosen by a size from 0
 * to 1. A new size is mapped to a variant index, that variant is reset if it is not the running
 * one, and its index is staged. The next processed chunk takes the staged index over as the active
 * one; -1 means nothing is staged.
 */
#include "NAM/wavenet/slimmable.h"

#include <algorithm>
#include <cmath>

namespace nam
{
namespace slimmable_wavenet
{

// The list must not be empty. The base class is initialised first, so back() is read before the
// move; the last variant starts as the active one.
SlimmableWavenet::SlimmableWavenet(std::vector<std::unique_ptr<DSP>> variants, std::vector<int> allowedCounts,
                                   std::vector<std::vector<int>> keys, double expectedSampleRate)
: DSP(variants.back()->NumInputChannels(), variants.back()->NumOutputChannels(), expectedSampleRate)
, mVariants(std::move(variants))
, mAllowedCounts(std::move(allowedCounts))
, mKeys(std::move(keys))
, mActive(static_cast<int>(mVariants.size()) - 1)
{
  // Collects the sizes at which a count's step changes: counts 4 and 2 give 0.25, 0.5, 0.75 and
  // 0.5, which leaves three once sorted and made unique.
  for (int n : mAllowedCounts)
    for (int i = 1; i < n; ++i)
      mBreakpoints.push_back(static_cast<double>(i) / n);
  std::sort(mBreakpoints.begin(), mBreakpoints.end());
  mBreakpoints.erase(std::unique(mBreakpoints.begin(), mBreakpoints.end()), mBreakpoints.end());
}

int SlimmableWavenet::variantFor(double value) const
{
  // Negated so that NaN also becomes 0.
  if (!(value >= 0.0))
    value = 0.0;
  value = std::min(value, 1.0);
  std::vector<int> key(mAllowedCounts.size(), 0);
  for (std::size_t i = 0; i < mAllowedCounts.size(); ++i)
  {
    const int n = mAllowedCounts[i];
    // With n = 4, 0.6 gives 2; 1.0 would give 4, so it is capped at 3.
    if (n > 0)
      key[i] = std::min(static_cast<int>(std::floor(value * n)), n - 1);
  }
  for (std::size_t v = 0; v < mKeys.size(); ++v)
    if (mKeys[v] == key)
      return static_cast<int>(v);
  // No key matches: fall back to the last variant.
  return static_cast<int>(mVariants.size()) - 1;
}

void SlimmableWavenet::SetSlimmableSize(double value)
{
  const int v = variantFor(value);
  const int staged = mStaged.load();
  if (v == (staged >= 0 ? staged : mActive.load()))
    return;
  if (v != mActive.load())
  {
    // A freshly chosen width starts from silence, sized like the running one.
    DSP& next = *mVariants[static_cast<std::size_t>(v)];
    const bool flag = next.GetPrewarmOnReset();
    next.SetPrewarmOnReset(false);
    next.Reset(mExternalSampleRate, mMaxBufferSize);
    next.SetPrewarmOnReset(flag);
  }
  // Stored last, so the index is staged only after its variant has been reset.
  mStaged.store(v);
}

void SlimmableWavenet::Reset(double sampleRate, int maxBufferSize)
{
  mExternalSampleRate = sampleRate;
  mMaxBufferSize = std::max(0, maxBufferSize);
  const int staged = mStaged.load();
  mVariants[static_cast<std::size_t>(mActive.load())]->Reset(sampleRate, maxBufferSize);
  // The staged variant may run next, so it needs the new settings too; others get them when
  // chosen.
  if (staged >= 0 && staged != mActive.load())
    mVariants[static_cast<std::size_t>(staged)]->Reset(sampleRate, maxBufferSize);
}

void SlimmableWavenet::prewarm()
{
  const int staged = mStaged.load();
  mVariants[static_cast<std::size_t>(mActive.load())]->prewarm();
  if (staged >= 0 && staged != mActive.load())
    mVariants[static_cast<std::size_t>(staged)]->prewarm();
  mMaxBufferSize = mVariants[static_cast<std::size_t>(mActive.load())]->GetMaxBufferSize();
}

long SlimmableWavenet::GetPrewarmSamples() const
{
  const int staged = mStaged.load();
  return mVariants[static_cast<std::size_t>(staged >= 0 ? staged : mActive.load())]->GetPrewarmSamples();
}

void SlimmableWavenet::SetPrewarmOnReset(bool value)
{
  DSP::SetPrewarmOnReset(value);
  for (auto& v : mVariants)
    v->SetPrewarmOnReset(value);
}

int SlimmableWavenet::maxChunk() const
{
  return 1 << 30; // the active variant splits blocks itself
}

void SlimmableWavenet::processChunk(const float* const* input, float* const* output, int n)
{
  // Taking the index and clearing it in one step uses each request once, and a chunk comes from a
  // single variant.
  const int staged = mStaged.exchange(-1);
  if (staged >= 0)
    mActive.store(staged);
  mVariants[static_cast<std::size_t>(mActive.load())]->processFloat(input, output, n);
}

} // namespace slimmable_wavenet
} // namespace nam
