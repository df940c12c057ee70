#include "dsp/FxRack.h"

#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace zalmor::dsp;
using namespace zalmor::test;

namespace
{
void fillNoise (juce::AudioBuffer<float>& buffer, LcgNoise& noise, float level)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, level * noise.next());
}

// Every block on at its most extreme settings, as the processor would leave it.
void driveHard (FxRack& rack, double fs)
{
    auto& echo = rack.echo;
    echo.enabled = true;
    echo.stereo = true;
    echo.pingPong = true;
    echo.spreadTarget = echo.spreadCurrent = 1.0f;
    echo.spreadInitialised = true;
    echo.feedbackTarget = 0.99f;
    echo.mixTarget = 1.0f;
    echo.delayTarget = static_cast<float> (0.3 * fs);
    echo.setTone (1.0f);

    auto& chamber = rack.chamber;
    chamber.enabled = true;
    chamber.setType (2);
    chamber.shimmerTarget = 1.0f;
    chamber.decaySeconds = 11.0f;
    chamber.updateDecay();
    chamber.blendTarget = 1.0f;
    chamber.widthTarget = chamber.widthCurrent = 1.0f;
    chamber.widthInitialised = true;
    chamber.setTone (1.0f);

    auto& contour = rack.contour;
    contour.enabled = true;
    for (int b = 0; b < ContourEq::numBands; ++b)
        contour.setBandGain (b, 12.0f);
}
} // namespace

// An hour of loud noise through every block at maximum feedback, decay, shimmer and boost: the output stays
// finite and bounded (the feedback paths saturate or decay, none runs away). Run at a low rate with large
// blocks to keep it quick; the stability of the loops does not depend on the rate.
TEST (FxRack, HourOfNoiseAtMaximumFeedbackStaysFinite)
{
    const double fs = 8000.0;
    const int block = 4096;
    FxRack rack;
    rack.prepare (fs, block);
    driveHard (rack, fs);

    LcgNoise noise;
    juce::AudioBuffer<float> buffer (2, block);
    const long long total = static_cast<long long> (3600.0 * fs);
    float peak = 0.0f;
    int blocks = 0;
    for (long long done = 0; done < total; done += block, ++blocks)
    {
        fillNoise (buffer, noise, 1.0f);
        // Keep the loops moving: the echo time glides, the chamber changes type and the shimmer toggles now and then.
        if (blocks % 700 == 0)
            rack.echo.delayTarget = static_cast<float> ((0.05 + 0.9 * ((blocks / 700) % 7) / 6.0) * fs);
        if (blocks % 1900 == 0)
        {
            rack.chamber.setType ((blocks / 1900) % 4);
            rack.chamber.shimmerTarget = ((blocks / 1900) % 3 == 2) ? 0.0f : 1.0f;
            rack.chamber.updateDecay();
        }
        rack.process (buffer);
        for (int c = 0; c < 2; ++c)
        {
            const float* p = buffer.getReadPointer (c);
            for (int i = 0; i < block; ++i)
            {
                ASSERT_TRUE (std::isfinite (p[i])) << "block " << blocks;
                peak = std::max (peak, std::fabs (p[i]));
            }
        }
    }
    EXPECT_LT (peak, 200.0f);
    EXPECT_GT (peak, 1.0f);

    // Silence afterwards: the tails fall instead of sustaining themselves.
    auto silentBlockPeak = [&] {
        buffer.clear();
        rack.process (buffer);
        return buffer.getMagnitude (0, block);
    };
    const float first = silentBlockPeak();
    for (int k = 0; k < 60; ++k)
        silentBlockPeak();
    EXPECT_LT (silentBlockPeak(), 0.5f * first);
}

struct OffCase
{
    const char* name;
    std::function<void (FxRack&, bool)> setOn;
};

class SwitchedOff : public ::testing::TestWithParam<OffCase>
{
};

// Switched off, a block (or the whole rack under the effects bypass) fades out and then passes the audio
// through bit for bit, while the blocks still switched on keep working.
TEST_P (SwitchedOff, FadedBlockLeavesAudioUntouched)
{
    const double fs = 48000.0;
    FxRack rack;
    rack.prepare (fs, 512);
    driveHard (rack, fs);
    LcgNoise noise;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int k = 0; k < 40; ++k)
    {
        fillNoise (buffer, noise, 0.3f);
        rack.process (buffer);
    }

    // Only the block under test stays in the rack: the others are switched off and faded first.
    rack.echo.enabled = rack.chamber.enabled = rack.contour.enabled = false;
    GetParam().setOn (rack, true);
    for (int k = 0; k < 20; ++k)
    {
        fillNoise (buffer, noise, 0.3f);
        rack.process (buffer);
    }
    GetParam().setOn (rack, false);
    for (int k = 0; k < 10; ++k) // 10 blocks: far beyond the 8 ms fades
    {
        fillNoise (buffer, noise, 0.3f);
        rack.process (buffer);
    }

    for (int k = 0; k < 4; ++k)
    {
        fillNoise (buffer, noise, 0.3f);
        const juce::AudioBuffer<float> dry (buffer);
        rack.process (buffer);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (c, i), dry.getSample (c, i)) << GetParam().name;
    }
    // A mono buffer too.
    juce::AudioBuffer<float> mono (1, 512);
    fillNoise (mono, noise, 0.3f);
    const juce::AudioBuffer<float> dryMono (mono);
    rack.process (mono);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (mono.getSample (0, i), dryMono.getSample (0, i)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P (
    EachBlock, SwitchedOff,
    ::testing::Values (OffCase { "echo", [] (FxRack& r, bool on) { r.echo.enabled = on; } },
                       OffCase { "chamber", [] (FxRack& r, bool on) { r.chamber.enabled = on; } },
                       OffCase { "contour", [] (FxRack& r, bool on) { r.contour.enabled = on; } },
                       OffCase { "bypass", [] (FxRack& r, bool on) { r.echo.enabled = r.chamber.enabled = r.contour.enabled = on; } }),
    [] (const ::testing::TestParamInfo<OffCase>& testCase) { return std::string (testCase.param.name); });
