// WaveNet engine for plain layer arrays (no gating, FiLM, groups or head1x1; bottleneck equal to
// the channels; at most 64 channels), the shape of every A1/A2-style capture: each layer runs as
// one fused kernel, specialised for the common small channel counts.
#pragma once

#include <memory>

#include "NAM/dsp.h"
#include "wavenet_params.h"

namespace nam
{
namespace wavenet
{

bool fastEligible(const WaveNetW& params);
std::unique_ptr<DSP> createFast(WaveNetW params, double sampleRate);

} // namespace wavenet
} // namespace nam
