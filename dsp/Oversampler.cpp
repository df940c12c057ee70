/*
 * Replaces the caller's oversampler with a newly built one, sized and cleared before the call
 * returns.
 */
#include "dsp/Oversampler.h"

#include <algorithm>

namespace zalmor::dsp
{
void createOversampler (std::unique_ptr<juce::dsp::Oversampling<float>>& target,
                        int numChannels, int maxBlockSize, int order)
{
    using Oversampling = juce::dsp::Oversampling<float>;
    // Freed first, so old and new never occupy memory together; target stays null if construction
    // throws.
    target.reset();
    target = std::make_unique<Oversampling> (static_cast<size_t> (std::max (1, numChannels)),
                                             static_cast<size_t> (std::clamp (order, 0, 4)),
                                             Oversampling::filterHalfBandPolyphaseIIR,
                                             true,
                                             false);
    // JUCE sizes its stage buffers here, so this must precede any processing.
    target->initProcessing (static_cast<size_t> (std::max (1, maxBlockSize)));
    target->reset();
}
} // namespace zalmor::dsp
