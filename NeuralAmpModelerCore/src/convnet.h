// ConvNet models: dilated kernel-2 convolutions with optional folded batch norm, then a 1x1 head.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "NAM/dsp.h"

namespace nam
{
namespace convnet
{

std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>& weights, double sampleRate);

} // namespace convnet
} // namespace nam
