// Feeds arbitrary bytes to the reader of custom impulse responses: whatever the file claims about
// itself, reading must end, stay within its bounds and give either nothing or a sane buffer: two
// channels, at most 4 seconds, finite samples whose peak the levelling (at most +40 dB) keeps within
// 100 times the loudest sample a file may hold.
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
                if (! (std::abs (buffer.getSample (channel, i)) <= 100.0f * zalmor::loudestImpulseResponseSample))
                    std::abort();
    }
    return 0;
}
