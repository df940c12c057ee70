// What a plug-in validator would check: every rate and block size gives clean output, odd calls
// are harmless and bad input does not outlive itself.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include "tests/support/ProcessorTestSupport.h"

#include <cfloat>
#include <cmath>

namespace
{
using zalmor::testing::fillNoise;
using zalmor::testing::setParameter;

// Counts of bad samples. Subnormal values are tracked separately because they are finite, yet can
// make arithmetic much slower on many processors.
struct RunResult
{
    int nonFinite = 0;
    int subnormal = 0;
};

// Scans all channels of the buffer and counts each sample at most once.
RunResult check (const juce::AudioBuffer<float>& buffer)
{
    RunResult result;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Zero is excluded from the subnormal count because silence is valid output. FLT_MIN
            // is the smallest normal float, about 1.2e-38, so a nonzero value below it in
            // magnitude is subnormal.
            const float x = buffer.getSample (channel, i);
            if (! std::isfinite (x))
                ++result.nonFinite;
            else if (x != 0.0f && std::abs (x) < FLT_MIN)
                ++result.subnormal;
        }
    return result;
}

// Switches on several pedals and effects at once with strong settings, such as full echo feedback
// and a 12 dB band boost, so faults that build up in a loop have a chance to appear. Callers run
// it before prepareToPlay, and later setParameter calls can override single values.
void configureBusyBoard (ZALMORAudioProcessor& processor)
{
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "p1On", 1 }, { "p3On", 1 }, { "p6On", 1 }, { "p7On", 1 }, { "pedalChain", 0x7631 },
             { "ampBoost", 1 }, { "transposeon", 1 }, { "transpose", -7 }, { "fx1On", 1 },
             { "fx1Feedback", 1 }, { "fx2On", 1 }, { "fx2Shimmer", 1 }, { "fx3On", 1 }, { "fx3b4k", 12 } })
        setParameter (processor, id, value);
}

struct StressCase
{
    double rate;
    int block;
};

class ProcessorStress : public ::testing::TestWithParam<StressCase>
{
protected:
    // Fixture members are built before the test body runs and destroyed after it, so JUCE stays
    // initialised for the whole life of the processor created in the body.
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (ProcessorStress, NoiseGivesOnlyFiniteNormalOutput)
{
    const auto [rate, block] = GetParam();
    ZALMORAudioProcessor processor;
    configureBusyBoard (processor);
    // Calling prepareToPlay directly does not update the rate and block size stored in the base
    // class. A host wrapper sets both first, and this does the same.
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (11);
    const float minus6dB = 0.5011872f;

    // About 50 ms of audio, at least a few blocks.
    const int blocks = std::max (4, static_cast<int> (0.05 * rate) / block);
    RunResult total;
    // At 22050 Hz and block size 1 this runs 1102 blocks. At 4096 the division gives 0, so the
    // minimum of 4 applies and 16384 samples are processed.
    for (int b = 0; b < blocks; ++b)
    {
        fillNoise (buffer, random, minus6dB);
        processor.processBlock (buffer, midi);
        const auto r = check (buffer);
        total.nonFinite += r.nonFinite;
        total.subnormal += r.subnormal;
    }
    EXPECT_EQ (total.nonFinite, 0);
    EXPECT_EQ (total.subnormal, 0);
    processor.releaseResources();
}

// Six rates times five block sizes give 30 cases. Sizes 1 and 17 cover a single sample and a
// length that is not a power of two.
std::vector<StressCase> stressCases()
{
    std::vector<StressCase> cases;
    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (int block : { 1, 17, 64, 512, 4096 })
            cases.push_back ({ rate, block });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, ProcessorStress, ::testing::ValuesIn (stressCases()),
                          [] (const auto& testCase)
                          {
                              // GoogleTest allows only letters, digits and underscores here. The
                              // cast to int drops the decimals that to_string would print for a
                              // double, giving names like 44100Hz_64.
                              return std::to_string (static_cast<int> (testCase.param.rate)) + "Hz_"
                                   + std::to_string (testCase.param.block);
                          });

// Member order matters: juce is declared before processor, so it is constructed first and
// destroyed last.
class ProcessorOddCalls : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    ZALMORAudioProcessor processor;
    juce::MidiBuffer midi;
};

TEST_F (ProcessorOddCalls, EmptyBlockIsHarmless)
{
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, midi);
    processor.processBlockBypassed (empty, midi);
    juce::AudioBuffer<float> buffer (2, 64);
    // A new AudioBuffer holds uninitialised memory, so without this the block after the empty
    // calls could carry garbage into the check.
    buffer.clear();
    processor.processBlock (buffer, midi);
    EXPECT_EQ (check (buffer).nonFinite, 0);
}

// The rate moves both up and down on one processor, so state sized or tuned for an earlier rate
// must be replaced by prepareToPlay alone.
TEST_F (ProcessorOddCalls, PrepareAtNewRateWithoutRelease)
{
    juce::AudioBuffer<float> buffer (2, 300);
    juce::Random random (5);
    for (double rate : { 44100.0, 96000.0, 22050.0, 48000.0 })
    {
        processor.prepareToPlay (rate, 300);
        fillNoise (buffer, random, 0.5f);
        processor.processBlock (buffer, midi);
        EXPECT_EQ (check (buffer).nonFinite, 0) << rate;
    }
}

TEST_F (ProcessorOddCalls, BlockLargerThanPreparedIsCutIntoChunks)
{
    configureBusyBoard (processor);
    processor.prepareToPlay (48000.0, 64);
    // 2085 samples is 32 prepared blocks of 64 plus a remainder of 37, so both full pieces and a
    // short last one are exercised.
    juce::AudioBuffer<float> buffer (2, 2048 + 37);
    juce::Random random (9);
    fillNoise (buffer, random, 0.5f);
    processor.processBlock (buffer, midi);
    const auto r = check (buffer);
    EXPECT_EQ (r.nonFinite, 0);
    EXPECT_EQ (r.subnormal, 0);
}

TEST_F (ProcessorOddCalls, NonFiniteAndHugeInputDoNotOutliveThemselves)
{
    configureBusyBoard (processor);
    // Must follow configureBusyBoard, which sets full feedback and turns fx2 on. Lower feedback
    // and no chamber keep the effect tails short.
    setParameter (processor, "fx1Feedback", 0.3f);
    setParameter (processor, "fx2On", 0.0f);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::Random random (13);

    // Besides NaN and the infinities, the list has finite values that overflow easily: doubling
    // -3.0e38 already exceeds the float range.
    const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e38f };
    fillNoise (buffer, random, 0.5f);
    // Channel follows i % 2 and value follows i % 5, so within ten samples each channel receives
    // all five values. The samples in between keep their noise.
    for (int i = 0; i < 256; ++i)
        buffer.setSample (i % 2, i, poison[i % 5]);
    processor.processBlock (buffer, midi);

    // Sane input again: after the effects' tails have had time to clear, output is finite.
    int lastNonFiniteBlock = -1;
    for (int b = 0; b < 400; ++b)
    {
        fillNoise (buffer, random, 0.5f);
        processor.processBlock (buffer, midi);
        if (check (buffer).nonFinite > 0)
            lastNonFiniteBlock = b;
    }
    // The poisoned block's own output is not checked. Staying at -1 means none of the 400 clean
    // blocks, about 2.1 s, held a non-finite sample, the very first included.
    EXPECT_EQ (lastNonFiniteBlock, -1);
}

TEST_F (ProcessorOddCalls, MoreChannelsThanTwoDoNotCrash)
{
    processor.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (4, 128);
    juce::Random random (2);
    fillNoise (buffer, random, 0.5f);
    processor.processBlock (buffer, midi);
    // Only the first two channels are checked; nothing is claimed about what channels 2 and 3
    // contain afterwards.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));
}
} // namespace
