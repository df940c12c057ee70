// Preset file text from anywhere: whatever a file holds, reading it and applying what reads as a
// document must neither crash nor leave a parameter that is not a finite number, and the live tree
// stays a state document that the host's save writes.
#include "editor/PresetFiles.h"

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& p = processor();
    const auto tree = zalmor::parsePresetText (reinterpret_cast<const char*> (data), size);
    if (tree.isValid())
        p.applyPresetState (tree, zalmor::presetNameFromPath ("/fuzz/input.preset"));

    for (auto* parameter : p.getParameters())
        if (! std::isfinite (parameter->getValue()))
            std::abort();
    if (! p.valueTreeState.state.hasType ("PARAMS"))
        std::abort();

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    return 0;
}
