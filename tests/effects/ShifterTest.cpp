#include "dsp/PitchShiftEngine.h"
#include "dsp/ShimmerShifter.h"
#include "dsp/TransposeShifter.h"

#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zalmor::dsp;
using namespace zalmor::test;

namespace
{
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (const std::vector<float>& l) : left (l), right (l)
    {
        for (auto& r : right)
            r *= -0.5f;
    }

    void processIn (TransposeShifter& shifter, int start, int count)
    {
        float* ch[2] = { left.data() + start, right.data() + start };
        shifter.process (ch, 2, count);
    }
};

// The engine output for the same input from a reset, to compare the shifter's wet signal with.
std::vector<float> engineOutput (const std::vector<float>& input, int semitones)
{
    PitchShiftEngine engine;
    engine.prepare (48000.0, 2);
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float in[2] = { input[i], -0.5f * input[i] };
        float o[2];
        engine.processSample (in, semitones, o);
        out[i] = o[0];
    }
    return out;
}
} // namespace

// Switching on: dry while the fresh engine fills (40 ms + 4 samples), then a 20 ms linear fade to the engine's
// own output.
TEST (TransposeShifter, SwitchOnHoldsDryThenFadesIn)
{
    TransposeShifter shifter;
    shifter.setSemitones (7);
    shifter.prepare (48000.0, 512, 2);
    EXPECT_FALSE (shifter.isActive());
    EXPECT_EQ (shifter.getLatencySamples(), 4);

    const auto input = sine (196.0, 48000.0, 9600, 0.5f);
    Stereo buffer (input);
    buffer.processIn (shifter, 0, 512); // off: untouched
    shifter.setEnabled (true);
    for (int start = 512; start < 9600; start += 512)
        buffer.processIn (shifter, start, std::min (512, 9600 - start));
    EXPECT_TRUE (shifter.isActive());

    // The engine was reset at the switch-on (sample 512).
    const std::vector<float> fromSwitch (input.begin() + 512, input.end());
    const auto wet = engineOutput (fromSwitch, 7);
    const int holdEnd = 1923;   // the first sample with wet > 0: 1924 - 1 after the switch
    const int fadeEnd = holdEnd + 959;
    for (int i = 0; i < 9600; ++i)
    {
        const int k = i - 512;
        if (k < holdEnd)
        {
            ASSERT_EQ (buffer.left[static_cast<size_t> (i)], input[static_cast<size_t> (i)]) << i;
            ASSERT_EQ (buffer.right[static_cast<size_t> (i)], -0.5f * input[static_cast<size_t> (i)]) << i;
        }
        else if (k < fadeEnd)
        {
            const float w = static_cast<float> (k - holdEnd + 1) / 960.0f;
            const float dry = input[static_cast<size_t> (i)];
            ASSERT_NEAR (buffer.left[static_cast<size_t> (i)], dry + (wet[static_cast<size_t> (k)] - dry) * w, 1e-4f) << i;
        }
        else
        {
            ASSERT_NEAR (buffer.left[static_cast<size_t> (i)], wet[static_cast<size_t> (k)], 1e-6f) << i;
        }
    }
}

// Switching off fades to dry over 20 ms and then stops the engine; afterwards blocks pass bit-exact.
TEST (TransposeShifter, SwitchOffFadesOutThenLeavesAudioUntouched)
{
    TransposeShifter shifter;
    shifter.setSemitones (-5);
    shifter.setEnabled (true);
    shifter.prepare (48000.0, 512, 2);
    EXPECT_TRUE (shifter.isActive());

    const auto input = sine (330.0, 48000.0, 48000, 0.5f);
    Stereo buffer (input);
    buffer.processIn (shifter, 0, 24000);
    shifter.setEnabled (false);
    buffer.processIn (shifter, 24000, 512);
    EXPECT_TRUE (shifter.isActive());
    buffer.processIn (shifter, 24512, 512);
    EXPECT_FALSE (shifter.isActive());
    // 960 samples of fade from the first sample after the switch, then dry.
    for (int i = 24000 + 960; i < 25024; ++i)
        ASSERT_EQ (buffer.left[static_cast<size_t> (i)], input[static_cast<size_t> (i)]) << i;
    EXPECT_NE (buffer.left[24000 + 100], input[24000 + 100]);

    Stereo later (input);
    later.processIn (shifter, 0, 48000);
    EXPECT_EQ (later.left, input);
    EXPECT_FALSE (shifter.isActive());
}

TEST (TransposeShifter, DisablingDuringTheHoldNeverLetsTheShiftedSignalThrough)
{
    TransposeShifter shifter;
    shifter.setSemitones (12);
    shifter.prepare (48000.0, 512, 2);
    const auto input = sine (220.0, 48000.0, 4096, 0.5f);
    Stereo buffer (input);
    shifter.setEnabled (true);
    buffer.processIn (shifter, 0, 512);
    shifter.setEnabled (false);
    buffer.processIn (shifter, 512, 512);
    EXPECT_FALSE (shifter.isActive());
    buffer.processIn (shifter, 1024, 3072);
    EXPECT_EQ (buffer.left, input);
}

// 0 semitones while on: dry at once, the engine keeps running, so a new interval fades in without a new hold.
TEST (TransposeShifter, ZeroSemitonesIsDryAndReturningNeedsNoHold)
{
    TransposeShifter shifter;
    shifter.setSemitones (3);
    shifter.setEnabled (true);
    shifter.prepare (48000.0, 512, 2);
    const auto input = sine (150.0, 48000.0, 12000, 0.5f);
    Stereo buffer (input);
    buffer.processIn (shifter, 0, 4096);
    shifter.setSemitones (0);
    buffer.processIn (shifter, 4096, 4096);
    for (int i = 4096; i < 8192; ++i)
        ASSERT_EQ (buffer.left[static_cast<size_t> (i)], input[static_cast<size_t> (i)]) << i;
    EXPECT_TRUE (shifter.isActive());

    shifter.setSemitones (3);
    buffer.processIn (shifter, 8192, 1024);
    EXPECT_NE (buffer.left[8192], input[8192]); // fading in from the first sample
    EXPECT_NEAR (buffer.left[8192], input[8192], 0.01f);
}

// Prepared while on at -5: fully shifted at once, so the output starts with the reset engine's silence (until
// the first head jump, which lands at the guard distance), never with the dry signal.
TEST (TransposeShifter, PrepareWhileOnStartsFullyShifted)
{
    TransposeShifter shifter;
    shifter.setSemitones (-5);
    shifter.setEnabled (true);
    shifter.prepare (48000.0, 512, 2);
    const auto input = sine (440.0, 48000.0, 2048, 0.5f);
    Stereo buffer (input);
    buffer.processIn (shifter, 0, 2048);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (buffer.left[static_cast<size_t> (i)], 0.0f) << i;
    EXPECT_NE (buffer.left[1000], 0.0f);
    EXPECT_NE (buffer.left[1000], input[1000]);
}

// A mono chunk is shifted on its one channel only; a null channel reads as silence and is not written.
TEST (TransposeShifter, MonoAndNullChannels)
{
    TransposeShifter shifter;
    shifter.setSemitones (12);
    shifter.setEnabled (true);
    shifter.prepare (48000.0, 512, 2);
    auto mono = sine (220.0, 48000.0, 48000, 0.5f);
    const auto original = mono;
    std::vector<float> untouched (48000, 0.25f);
    float* ch[2] = { mono.data(), untouched.data() };
    shifter.process (ch, 1, 48000);
    EXPECT_EQ (untouched, std::vector<float> (48000, 0.25f));
    EXPECT_NEAR (measureFrequency (mono, 24000) * 48000.0, 440.0, 0.5);

    auto second = sine (300.0, 48000.0, 48000, 0.5f);
    float* withNull[2] = { nullptr, second.data() };
    shifter.process (withNull, 2, 48000);
    EXPECT_NEAR (measureFrequency (second, 24000) * 48000.0, 600.0, 0.5);
}

TEST (TransposeShifter, InvalidRateLeavesAudioUntouched)
{
    for (const double fs : { 0.0, -1.0, std::nan ("") })
    {
        TransposeShifter shifter;
        shifter.setSemitones (5);
        shifter.setEnabled (true);
        shifter.prepare (fs, 512, 2);
        EXPECT_EQ (shifter.getLatencySamples(), 0);
        const auto input = sine (440.0, 48000.0, 512, 0.5f);
        Stereo buffer (input);
        buffer.processIn (shifter, 0, 512);
        EXPECT_EQ (buffer.left, input);
    }
    EXPECT_EQ (clampShifterSampleRate (std::nan ("")), 48000.0);
    EXPECT_EQ (clampShifterSampleRate (1000.0), 8000.0);
    EXPECT_EQ (clampShifterSampleRate (1.0e7), 768000.0);
}

TEST (TransposeShifter, SemitonesAreClampedAndAMovedFromShifterIsInert)
{
    TransposeShifter shifter;
    shifter.setSemitones (30);
    EXPECT_EQ (shifter.getSemitones(), 12);
    shifter.setSemitones (-30);
    EXPECT_EQ (shifter.getSemitones(), -12);

    TransposeShifter moved (std::move (shifter));
    EXPECT_EQ (moved.getSemitones(), -12);
    EXPECT_EQ (shifter.getSemitones(), 0); // NOLINT: the source is left without a record
    auto input = sine (440.0, 48000.0, 256, 0.5f);
    const auto copy = input;
    shifter.processMono (input.data(), 256);
    EXPECT_EQ (input, copy);
    shifter.prepare (48000.0, 512, 2); // a later prepare creates a new record
    EXPECT_EQ (shifter.getLatencySamples(), 4);
}

TEST (ShimmerShifter, ShiftsOneChannelAnOctaveUpWithoutDry)
{
    ShimmerShifter shimmer;
    shimmer.setSemitones (12);
    shimmer.prepare (48000.0, 512, 1);
    ASSERT_TRUE (shimmer.isPrepared());
    EXPECT_EQ (shimmer.getLatencySamples(), 4);

    auto left = sine (261.63, 48000.0, 48000, 0.5f);
    std::vector<float> right (48000, 0.7f);
    for (int start = 0; start < 48000; start += 512)
    {
        float* ch[2] = { left.data() + start, right.data() + start };
        shimmer.process (ch, 2, std::min (512, 48000 - start));
    }
    EXPECT_NEAR (cents (measureFrequency (left, 24000) * 48000.0, 523.26), 0.0, 3.0);
    EXPECT_EQ (right, std::vector<float> (48000, 0.0f)); // a one-channel engine writes 0 to the second channel
    // No dry part: the heads start 1252 samples behind over a silent ring and close in at one sample per sample.
    for (int i = 0; i < 626; ++i)
        ASSERT_EQ (left[static_cast<size_t> (i)], 0.0f) << i;
}

TEST (ShimmerShifter, UnpreparedWritesSilence)
{
    ShimmerShifter shimmer;
    std::vector<float> samples (64, 0.5f);
    shimmer.processMono (samples.data(), 64);
    EXPECT_EQ (samples, std::vector<float> (64, 0.0f));

    shimmer.prepare (-1.0, 512, 1);
    EXPECT_FALSE (shimmer.isPrepared());
    EXPECT_EQ (shimmer.getLatencySamples(), 0);
    samples.assign (64, 0.5f);
    shimmer.processMono (samples.data(), 64);
    EXPECT_EQ (samples, std::vector<float> (64, 0.0f));
}
