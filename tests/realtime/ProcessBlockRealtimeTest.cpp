// processBlock must never allocate or lock: every buffer is sized in prepareToPlay.
#include "tests/support/RealtimeGuard.h"

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include "tests/support/ProcessorTestSupport.h"

#include <mutex>

namespace
{
using zalmor::testing::fillNoise;
using zalmor::testing::setParameter;

// One named scenario. The name becomes part of the test name, so it must be unique and use only
// letters, digits and underscores.
struct Settings
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    bool tuner = false;
};

// GoogleTest finds this by argument type when it prints a parameter; without it, failures would
// show the raw bytes of the struct.
void PrintTo (const Settings& settings, std::ostream* os) { *os << settings.name; }

class ProcessBlockRealtime : public ::testing::TestWithParam<Settings>
{
};

TEST_P (ProcessBlockRealtime, NeverAllocatesOrLocks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZALMORAudioProcessor processor;
    for (const auto& [id, value] : GetParam().values)
        setParameter (processor, id, value);
    processor.tunerActive.store (GetParam().tuner);

    // Used for both preparation and the shared buffer, so the block sizes tested below must not
    // exceed it.
    constexpr int maxBlock = 512;
    processor.setRateAndBufferSizeDetails (44100.0, maxBlock);
    processor.prepareToPlay (44100.0, maxBlock);

    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    juce::Random random (3);

    // Warm up: the first chunks may adopt the window and settle ramps.
    for (int block = 0; block < 8; ++block)
    {
        fillNoise (buffer, random, 0.5f, maxBlock);
        processor.processBlock (buffer, midi);
    }

    for (int blockSize : { 1, 17, 64, 333, 512 })
    {
        // Refers to the first blockSize samples of buffer instead of owning memory, so noise
        // written to buffer is what processBlock receives. It is built before the guard exists,
        // keeping test setup out of the counts.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, blockSize);
        for (int repeat = 0; repeat < 20; ++repeat)
        {
            fillNoise (buffer, random, 0.5f, blockSize);
            // Created after the noise is filled and destroyed at the end of each repeat, so the
            // counts cover processBlock and start afresh every time.
            zalmor::testing::RealtimeGuard guard;
            processor.processBlock (block, midi);
            ASSERT_EQ (guard.allocations(), 0u) << "block size " << blockSize;
            ASSERT_EQ (guard.locks(), 0u) << "block size " << blockSize;
        }
    }

    processor.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (
    Settings, ProcessBlockRealtime,
    ::testing::Values (
        Settings { "Defaults", {} },
        Settings { "EverythingOn",
                   { { "p1On", 1 }, { "p2On", 1 }, { "p3On", 1 }, { "p4On", 1 }, { "pedalChain", 0x4321 },
                     { "ampBoost", 1 }, { "stereo", 1 }, { "transposeon", 1 }, { "transpose", 5 },
                     { "fx1On", 1 }, { "fx2On", 1 }, { "fx2Shimmer", 1 }, { "fx3On", 1 }, { "fx3b1k", 6 },
                     { "irChoice", 2 } } },
        Settings { "Bypass", { { "bypass", 1 }, { "gatebypass", 1 } } },
        Settings { "Tuner", {}, true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// Host bypass takes its own path through the processor. There is no warm-up here, so even the
// first bypassed block after prepareToPlay must not allocate; locks are not checked.
TEST (ProcessBlockRealtime, HostBypassNeverAllocates)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZALMORAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    zalmor::testing::RealtimeGuard guard;
    processor.processBlockBypassed (buffer, midi);
    EXPECT_EQ (guard.allocations(), 0u);
}
} // namespace
