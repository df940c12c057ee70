// The audio thread's share of the capture windows never allocates or locks: adopting, swapping,
// dropping pending windows, mixing in true stereo with the boost, and tuner mode.
#include "ProbeCaptures.h"

#include "tests/support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace
{
TEST (CaptureWindowsInRealTime, AdoptingSwappingAndMixingNeverAllocateOrLock)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    probe::CaptureSource captures;
    ZALMORAudioProcessor processor;
    processor.setModelStreamSource (captures.source());
    probe::setBuses (processor, true);
    for (const auto& [id, value] : { std::pair { "stereo", 1.0f }, { "ampBoost", 1.0f }, { "ampProfile", 5.0f } })
        probe::setParameter (processor, id, value);
    processor.prepareToPlay (44100.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (5);
    const auto play = [&] (int blocks)
    {
        std::size_t allocations = 0, locks = 0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            zalmor::testing::RealtimeGuard guard;
            processor.processBlock (buffer, midi);
            allocations += guard.allocations();
            locks += guard.locks();
        }
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (locks, 0u);
    };

    play (4);
    const struct
    {
        const char* id;
        float value;
        int blocks;
    } moves[] = {
        { "ampProfile", 5.4f, 2 }, { "ampProfile", 5.6f, 2 }, // weights, then a seamless adoption
        { "ampProfile", 9.0f, 1 }, { "ampBank", 1.0f, 8 },    // a crossfade whose pending window is replaced
        { "ampBoost", 0.0f, 8 },   { "stereo", 0.0f, 2 },     // boost releasing, back to mono captures
        { "ampProfile", 1.0f, 8 },
    };
    for (const auto& move : moves)
    {
        probe::setParameter (processor, move.id, move.value);
        processor.handleUpdateNowIfNeeded();
        play (move.blocks);
        processor.releaseRetiredWindows();
    }

    processor.tunerActive = true;
    play (16);
    processor.tunerActive = false;
    play (2);
}
} // namespace
