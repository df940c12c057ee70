// Feeds arbitrary bytes to the reader of custom impulse responses: whatever the file claims about
// itself, reading must end, stay within its bounds and give either nothing or a sane buffer.
#include "processor/ImpulseResponses.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
    if (auto response = zalmor::readImpulseResponseStream (std::move (stream)))
    {
        const auto& buffer = response->buffer;
        if (buffer.getNumChannels() != 2 || response->sampleRate < zalmor::lowestImpulseResponseRate
            || response->sampleRate > zalmor::highestImpulseResponseRate
            || buffer.getNumSamples() > static_cast<int> (std::ceil (zalmor::longestImpulseResponseSeconds * response->sampleRate)) + 1)
            std::abort();
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    std::abort();
    }
    return 0;
}
