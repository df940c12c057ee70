#include "dsp/EchoEffect.h"

#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zalmor::dsp;
using namespace zalmor::test;

namespace
{
void runInBlocks (EchoEffect& echo, juce::AudioBuffer<float>& buffer, int blockSize = 512)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        echo.process (block);
    }
}

int peakIndex (const float* data, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::fabs (data[i]) > std::fabs (data[best]))
            best = i;
    return best;
}

EchoEffect makeEcho (double fs, double delaySamples, float feedback)
{
    EchoEffect echo;
    echo.prepare (fs);
    echo.delayTarget = static_cast<float> (delaySamples);
    echo.feedbackTarget = feedback;
    echo.mixTarget = 1.0f;
    echo.enabled = true;
    echo.reset();
    return echo;
}
} // namespace

TEST (EchoEffect, DivisionIndexRoundsAndClamps)
{
    const std::pair<float, int> cases[] = { { -1.0f, 0 }, { 0.0f, 0 }, { 0.024f, 0 }, { 0.025f, 1 }, { 0.35f, 7 },
                                            { 0.65f, 13 }, { 0.975f, 20 }, { 1.0f, 20 }, { 7.0f, 20 } };
    for (const auto& [time, index] : cases)
        EXPECT_EQ (echoDivisionIndex (time), index) << time;
}

struct DelayCase
{
    float time;
    bool sync;
    double bpm;
    double seconds;
};

class EchoDelay : public ::testing::TestWithParam<DelayCase>
{
};

int firstNonZero (const float* data, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (data[i] != 0.0f)
            return i;
    return -1;
}

// The time control gives the delay the table names, an impulse comes back after it, and its repeat (all that feedback adds) after twice that time.
TEST_P (EchoDelay, RepeatsArriveAtTheSetTime)
{
    const auto c = GetParam();
    const double fs = 48000.0;
    ASSERT_NEAR (echoDelaySeconds (c.time, c.sync, c.bpm), c.seconds, 1e-6);
    const double d = c.seconds * fs;
    const int length = static_cast<int> (2 * d) + 2048;

    juce::AudioBuffer<float> plain (1, length), fed (1, length);
    for (auto* b : { &plain, &fed })
    {
        b->clear();
        b->setSample (0, 0, 1.0f);
    }
    auto once = makeEcho (fs, d, 0.0f);
    auto repeating = makeEcho (fs, d, 0.6f);
    runInBlocks (once, plain);
    runInBlocks (repeating, fed);

    // The line is read with linear interpolation, so a fractional delay shows up one sample early.
    const int expectedFirst = static_cast<int> (std::ceil (d - 1.0 + 1e-9));
    EXPECT_EQ (firstNonZero (plain.getReadPointer (0), 1, length), expectedFirst) << c.seconds;
    EXPECT_GT (plain.getMagnitude (0, expectedFirst, 64), 0.1f);

    std::vector<float> added (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        added[static_cast<size_t> (i)] = fed.getSample (0, i) - plain.getSample (0, i);
    const int expectedSecond = static_cast<int> (std::ceil (2.0 * d - 2.0 + 1e-9));
    const int second = firstNonZero (added.data(), 1, length);
    EXPECT_GE (second, expectedSecond) << c.seconds;
    EXPECT_LE (second, static_cast<int> (std::ceil (2.0 * d))) << c.seconds;
}

INSTANTIATE_TEST_SUITE_P (FreeAndSynced, EchoDelay,
                          ::testing::Values (DelayCase { 0.0f, false, 120.0, 0.04 }, DelayCase { 1.0f, false, 120.0, 1.2 },
                                             DelayCase { 0.35f, false, 120.0, 0.446 },
                                             DelayCase { 0.65f, true, 120.0, 0.5 },
                                             DelayCase { 0.35f, true, 120.0, 0.125 },
                                             DelayCase { 0.5f, true, 90.0, 1.0 / 3.0 },
                                             DelayCase { 0.0f, true, 140.0, 60.0 / 140.0 / 24.0 },
                                             DelayCase { 0.9f, true, 100.0, 1.8 }));

// A synced time longer than the line (6 beats at 20 bpm = 18 s) plays at the longest delay the line holds.
TEST (EchoEffect, OverlongDelayIsLimitedToTheLine)
{
    const double fs = 8000.0;
    auto echo = makeEcho (fs, echoDelaySeconds (1.0f, true, 20.0) * fs, 0.0f);
    ASSERT_EQ (echo.capacity, 48008);
    juce::AudioBuffer<float> buffer (1, echo.capacity + 1000);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    runInBlocks (echo, buffer, 4096);
    EXPECT_NEAR (peakIndex (buffer.getReadPointer (0), 1, buffer.getNumSamples()), echo.capacity - 4, 2);
}

// Full spread, stereo: the first repeat on the left, the next on the right, then left again.
TEST (EchoEffect, PingPongAlternatesSides)
{
    const double fs = 48000.0;
    const int d = 4800;
    auto echo = makeEcho (fs, d, 0.8f);
    echo.stereo = true;
    echo.pingPong = true;
    echo.spreadTarget = 1.0f;
    echo.spreadCurrent = 1.0f;
    echo.spreadInitialised = true;

    juce::AudioBuffer<float> buffer (2, 4 * d + 1000);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    runInBlocks (echo, buffer);

    auto energyNear = [&] (int channel, int at) {
        const float* p = buffer.getReadPointer (channel);
        double e = 0.0;
        for (int i = at - 200; i < at + 200; ++i)
            e += static_cast<double> (p[i]) * p[i];
        return e;
    };
    for (int k = 1; k <= 4; ++k)
    {
        const int loud = (k % 2 == 1) ? 0 : 1;
        EXPECT_GT (energyNear (loud, k * d), 1e-3) << "repeat " << k;
        EXPECT_LT (energyNear (1 - loud, k * d), 1e-9) << "repeat " << k;
    }
}

// A delay a hair above a whole number of samples puts the read position a hair below the end of the line;
// the repeat must still be read from the start of the line, not from one past its end.
TEST (EchoEffect, ReadJustBelowTheLineEndWrapsToItsStart)
{
    const double fs = 48000.0;
    auto reference = makeEcho (fs, 1000.0, 0.0f);
    auto nearlyWhole = makeEcho (fs, 1000.0005, 0.0f);
    ASSERT_GT (nearlyWhole.delayTarget, 1000.0f);

    juce::AudioBuffer<float> a (1, 2048), b (1, 2048);
    a.clear();
    b.clear();
    a.setSample (0, 0, 1.0f);
    b.setSample (0, 0, 1.0f);
    reference.process (a);
    nearlyWhole.process (b);
    for (int i = 990; i < 1100; ++i)
        ASSERT_NEAR (b.getSample (0, i), a.getSample (0, i), 2e-3f) << i;
}

TEST (EchoEffect, SwitchedOffAndFadedLeavesAudioUntouchedAndKeepsItsRepeats)
{
    const double fs = 48000.0;
    auto echo = makeEcho (fs, 14400.0, 0.7f);
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    echo.process (buffer);

    echo.enabled = false;
    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();
    echo.process (silence); // fades out
    EXPECT_LE (echo.fadeCurrent, 1e-5f);

    LcgNoise noise;
    juce::AudioBuffer<float> dry (2, 4800);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
            dry.setSample (c, i, noise.next());
    juce::AudioBuffer<float> processed (dry);
    echo.process (processed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (processed.getSample (c, i), dry.getSample (c, i));

    // Switched on again, the repeat still waiting in the line comes out: the line only ran for the 9600
    // samples before the fade ended, so it is 4800 samples away.
    echo.enabled = true;
    juce::AudioBuffer<float> later (1, 9600);
    later.clear();
    echo.process (later);
    EXPECT_EQ (firstNonZero (later.getReadPointer (0), 0, 9600), 4800);
    EXPECT_GT (later.getMagnitude (0, 4800, 100), 0.1f); // a two-channel mono sum fed each line half the impulse
}

TEST (EchoEffect, ToneIsRecomputedOnlyOnARealChange)
{
    EchoEffect echo;
    echo.prepare (48000.0);
    const float b0 = echo.lowPasses[0].b0;
    echo.setTone (0.50005f);
    EXPECT_EQ (echo.lowPasses[0].b0, b0);
    echo.setTone (1.0f);
    EXPECT_NE (echo.lowPasses[0].b0, b0);
    EXPECT_EQ (echo.lowPasses[1].b0, echo.lowPasses[0].b0);
}

// A delay target that is not a number must neither read outside the lines nor leave the echo stuck: once the
// target is a number again, the repeats come back at it.
TEST (EchoEffect, NotANumberDelayIsSurvivedAndForgotten)
{
    const double fs = 48000.0;
    auto echo = makeEcho (fs, 2400.0, 0.0f);
    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    echo.delayTarget = std::numeric_limits<float>::quiet_NaN();
    runInBlocks (echo, buffer);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));

    echo.delayTarget = 2400.0f;
    buffer.clear();
    runInBlocks (echo, buffer);
    EXPECT_EQ (echo.delayCurrent, 2400.0f);

    juce::AudioBuffer<float> impulse (2, 4800);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    runInBlocks (echo, impulse);
    EXPECT_NEAR (peakIndex (impulse.getReadPointer (0), 1, 4800), 2400, 8);
}

// The repeats must not depend on how the host cuts the audio into blocks, also when the delay glides down to
// a few samples (shorter than a block, so a block's later samples hear its earlier ones): blocks of one
// sample give the reference, larger ones the same samples.
struct BlockCase
{
    const char* name;
    float startDelay, endDelay; // samples
    bool stereo;
    float spread;
};

class EchoBlocks : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P (EchoBlocks, SamplesDoNotDependOnTheBlockSize)
{
    const auto& c = GetParam();
    const double fs = 48000.0;
    const int length = 6000;
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            input.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (i < 2500 ? 0.8f : 0.0f));

    auto render = [&] (int blockSize)
    {
        auto echo = makeEcho (fs, c.startDelay, 0.85f);
        echo.stereo = c.stereo;
        echo.spreadTarget = c.spread;
        echo.spreadCurrent = 0.0f;
        echo.setTone (0.3f);
        juce::AudioBuffer<float> out (input);
        for (int start = 0, n = 0; start < length; start += n)
        {
            // The time and feedback move half-way (where every block size puts a boundary), so the glides
            // run across block boundaries.
            if (start == length / 2)
            {
                echo.delayTarget = c.endDelay;
                echo.feedbackTarget = 0.95f;
            }
            n = std::min (blockSize, (start < length / 2 ? length / 2 : length) - start);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
            echo.process (block);
        }
        return out;
    };

    const auto reference = render (1);
    for (const int blockSize : { 2, 3, 64, 97, 512 })
    {
        const auto out = render (blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i))
                    << c.name << ", blocks of " << blockSize << ", channel " << ch << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Delays, EchoBlocks,
                          ::testing::Values (BlockCase { "long, ping-pong", 1500.0f, 700.0f, true, 1.0f },
                                             BlockCase { "gliding to two samples", 40.0f, 2.0f, true, 1.0f },
                                             BlockCase { "fractional and short, mono sum", 3.7f, 9.25f, false, 0.0f },
                                             BlockCase { "shorter than a block, half spread", 70.5f, 5.5f, true, 0.5f }),
                          [] (const auto& param) { return std::to_string (param.index); });
