// Internal entry of the loader, also used for nested models (condition models, submodels).
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "NAM/dsp.h"

namespace nam
{
namespace detail
{

// Most input/output channels a model may have (processing keeps channel pointers on the stack).
constexpr int kMaxIoChannels = 64;

// Builds a complete .nam object: version, architecture, weights, sample rate and levels.
std::unique_ptr<DSP> loadModel(const nlohmann::json& root);

} // namespace detail
} // namespace nam
