// A WaveNet whose layer arrays can run narrower than stored: every allowed width is built at load,
// so choosing one (non-real-time thread) only stages a pointer that process() picks up.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "NAM/dsp.h"
#include "NAM/slimmable.h"

namespace nam
{
namespace slimmable_wavenet
{

class SlimmableWavenet : public DSP, public SlimmableModel
{
public:
  // allowedCounts[i]: number of allowed widths of array i (0 for a fixed array); variant v runs
  // with width step keys[v][i] in every array; the last variant is the full model.
  SlimmableWavenet(std::vector<std::unique_ptr<DSP>> variants, std::vector<int> allowedCounts,
                   std::vector<std::vector<int>> keys, double expectedSampleRate);

  void SetSlimmableSize(double value) override;
  std::vector<double> GetSlimmableSizeBreakpoints() const override { return mBreakpoints; }

  void Reset(double sampleRate, int maxBufferSize) override;
  void prewarm() override;
  long GetPrewarmSamples() const override;
  void SetPrewarmOnReset(bool value) override;

protected:
  void processChunk(const float* const* input, float* const* output, int n) override;
  int maxChunk() const override;

private:
  int variantFor(double value) const;

  std::vector<std::unique_ptr<DSP>> mVariants;
  std::vector<int> mAllowedCounts;
  std::vector<std::vector<int>> mKeys;
  std::vector<double> mBreakpoints;
  std::atomic<int> mActive;
  std::atomic<int> mStaged{-1};
};

} // namespace slimmable_wavenet
} // namespace nam
