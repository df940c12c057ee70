// Host state blobs from anywhere: whatever arrives, setStateInformation must neither crash nor leave
// a parameter that is not a finite number. Inputs whose first byte is even are taken as document text
// and wrapped in a valid header, so the fuzzer reaches the parser and the migrations quickly.
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
ZALMORAudioProcessor& processor()
{
    // Kept for the whole run and never torn down: the framework's shutdown at exit is not what is
    // being tested.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new ZALMORAudioProcessor();
    (void) juce;
    return *instance;
}

void wrapAsDocument (const std::uint8_t* data, size_t size, juce::MemoryBlock& blob)
{
    const auto length = static_cast<juce::uint32> (size);
    blob.append ("VC2!", 4);
    const juce::uint32 littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    blob.append (&littleEndian, 4);
    blob.append (data, size);
    blob.append ("", 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& p = processor();
    if (size > 0 && (data[0] & 1) == 0)
    {
        juce::MemoryBlock blob;
        wrapAsDocument (data + 1, size - 1, blob);
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    }
    else
    {
        p.setStateInformation (data, static_cast<int> (size));
    }

    for (auto* parameter : p.getParameters())
        if (! std::isfinite (parameter->getValue()))
            std::abort();

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    return 0;
}
