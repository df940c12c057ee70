// A model made of complete submodels of increasing size; SetSlimmableSize (non-real-time thread)
// resets the chosen one and then makes it the one process() runs.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "NAM/dsp.h"
#include "NAM/slimmable.h"

namespace nam
{
namespace container
{

class ContainerModel : public DSP, public SlimmableModel
{
public:
  struct Submodel
  {
    double maxValue;
    std::unique_ptr<DSP> model;
  };

  ContainerModel(std::vector<Submodel> submodels, double expectedSampleRate);

  void SetSlimmableSize(double value) override;
  std::vector<double> GetSlimmableSizeBreakpoints() const override;

  void Reset(double sampleRate, int maxBufferSize) override;
  void prewarm() override;
  long GetPrewarmSamples() const override;
  void SetPrewarmOnReset(bool value) override;

protected:
  void processChunk(const float* const* input, float* const* output, int n) override;
  int maxChunk() const override { return 1 << 30; }

private:
  std::vector<Submodel> mSubmodels;
  std::atomic<int> mActive;
};

} // namespace container
} // namespace nam
