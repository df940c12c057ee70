// Linear models: a plain FIR filter (impulse response plus optional constant) per channel.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "NAM/dsp.h"

namespace nam
{
namespace linear
{

std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>& weights, double sampleRate);

} // namespace linear
} // namespace nam
