#pragma once

// Builds the polyphase half-band oversampler the pedals and the boost run their saturators in.
// Message thread (prepare); allocates.

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace zalmor::dsp
{
// Replaces target with a 2^order oversampler for numChannels (maximum-quality IIR half-band stages,
// fractional latency left in the signal), ready for blocks of up to maxBlockSize host samples and reset.
// The previous oversampler, if any, is destroyed. Counts below 1 are taken as 1; order is kept in 0..4.
void createOversampler (std::unique_ptr<juce::dsp::Oversampling<float>>& target,
                        int numChannels, int maxBlockSize, int order);
} // namespace zalmor::dsp
