// LSTM models: stacked cells run sample by sample, state kept across Reset.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "NAM/dsp.h"

namespace nam
{
namespace lstm
{

std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>& weights, double sampleRate);

} // namespace lstm
} // namespace nam
