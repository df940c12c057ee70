// WaveNet models: the general engine for every option of the format, and the factory that picks
// the specialised engine for plain shapes. Built while loading; process() on the audio thread.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "NAM/dsp.h"
#include "kernels.h"
#include "wavenet_params.h"

namespace nam
{
namespace wavenet
{

class WaveNet : public DSP
{
public:
  WaveNet(WaveNetW params, std::unique_ptr<DSP> condition, double expectedSampleRate);
  long GetPrewarmSamples() const override;
  void SetPrewarmOnReset(bool value) override;

protected:
  void processChunk(const float* const* input, float* const* output, int n) override;
  void setMaxBufferSize(int maxBufferSize) override;

private:
  struct LayerState
  {
    kernels::History conv;
  };
  struct ArrayState
  {
    std::vector<LayerState> layers;
    kernels::History head;
    std::vector<float> x, skip, headOut;
  };

  void film(const FiLMW& f, float* y, const float* s, int n);
  void conv1d(const Conv1DW& w, kernels::History& h, const float* x, long xs, float* y, int n);

  WaveNetW mW;
  std::unique_ptr<DSP> mCondition;
  int mCondRows = 1;
  int mBlock = 0; // stride of every block buffer
  std::vector<ArrayState> mArrays;
  std::vector<kernels::History> mPostHist;
  std::vector<float> mIn, mCond, mZ, mV, mFilm, mR, mX1, mS1, mK, mPostA, mPostB;
};

// Builds the right WaveNet engine for a parsed config (plain shapes get the specialised one,
// slimmable configs the slimmable wrapper).
std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>& weights, double sampleRate);
// Engine for already parsed weights without a condition model.
std::unique_ptr<DSP> createEngine(WaveNetW params, double sampleRate);

} // namespace wavenet
} // namespace nam
