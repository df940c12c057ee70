// Factory of the "SlimmableContainer" architecture.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "NAM/dsp.h"

namespace nam
{
namespace container
{

std::unique_ptr<DSP> create(const nlohmann::json& config, std::vector<float>& weights, double sampleRate);

} // namespace container
} // namespace nam
