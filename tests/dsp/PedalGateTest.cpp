/*
 * Checks the pedal gate's timing and state by feeding it stepped levels and reading its gains and
 * fields. The shared fixture prepares a gate at 48 kHz, opening above 0.1 and closing below 0.04,
 * and pushes single samples through it, so loop counts translate directly into time. Envelope,
 * hold counter, target and gain carry over between calls, which makes the order of loops within a
 * test part of its setup.
 */
#include "dsp/PedalGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using zalmor::dsp::PedalGate;

namespace
{
constexpr double kRate = 48000.0;

struct GateFixture : ::testing::Test
{
    PedalGate gate;
    juce::AudioBuffer<float> buffer { 2, 1 };

    void SetUp() override
    {
        gate.prepare (kRate, 512);
        gate.openThreshold = 0.1f;
        gate.closeThreshold = 0.04f;
        gate.active = true;
    }

    // One sample through the detector; returns the gain for it.
    float step (float left, float right = 0.0f)
    {
        buffer.setSample (0, 0, left);
        buffer.setSample (1, 0, right);
        gate.computeGains (buffer, 1);
        return gate.gains[0];
    }

    int ms (double milliseconds) const { return static_cast<int> (std::lround (milliseconds * kRate / 1000.0)); }
};
} // namespace

TEST (PedalGatePrepare, TimesAndInitialState)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        PedalGate g;
        // Gain and hold start away from the expected 1 and 0, so the checks below pass only if
        // prepare resets them.
        g.gain = 0.3f;
        g.holdCounter = 7;
        g.prepare (rate, 256);
        EXPECT_NEAR (g.detector.attackCoef, std::exp (-1.0 / (0.0008 * rate)), 1.0e-7);
        EXPECT_NEAR (g.detector.releaseCoef, std::exp (-1.0 / (0.040 * rate)), 1.0e-7);
        EXPECT_NEAR (g.gainAttackCoef, std::exp (-1.0 / (0.0015 * rate)), 1.0e-7);
        EXPECT_NEAR (g.gainReleaseCoef, std::exp (-1.0 / (0.11 * rate)), 1.0e-7);
        EXPECT_EQ (g.holdSamples, static_cast<int> (rate * 0.05));
        ASSERT_EQ (g.gains.size(), 256u);
        EXPECT_EQ (g.gains[255], 1.0f);
        EXPECT_EQ (g.gain, 1.0f);
        EXPECT_EQ (g.target, 1.0f);
        EXPECT_EQ (g.holdCounter, 0);
        EXPECT_EQ (g.detector.envelope, 0.0f);
    }
}

TEST_F (GateFixture, LoudNoteOpensWithinAFewMillisecondsEvenWhileClosing)
{
    for (int i = 0; i < ms (500); ++i)
        step (0.0f);
    EXPECT_LT (gate.gain, 0.05f);

    // From closed.
    int samples = 0;
    // The cap ends the loop if the gate never opens; the count is then 4800, which fails the
    // 240-sample limit below.
    while (step (0.5f) < 0.9f && samples < ms (100))
        ++samples;
    EXPECT_LE (samples, ms (5));

    // From half-way through a release.
    for (int i = 0; i < ms (300) && gate.gain > 0.5f; ++i)
        step (0.0f);
    // A zero target shows that the gate is releasing and not still holding.
    ASSERT_EQ (gate.target, 0.0f);
    ASSERT_GT (gate.gain, 0.3f);
    samples = 0;
    while (step (0.5f) < 0.95f && samples < ms (100))
        ++samples;
    EXPECT_LE (samples, ms (5));
}

// After the level stops, the gate holds 50 ms from the moment the envelope last exceeded the open
// threshold, waits for the envelope to fall below the close threshold, and then fades with 110 ms.
TEST_F (GateFixture, HoldsThenClosesWithTheReleaseTime)
{
    for (float level : { 0.12f, 0.3f, 0.9f })
    {
        SCOPED_TRACE (level);
        // Each level must start from an empty envelope, full gain and no leftover hold.
        SetUp();
        for (int i = 0; i < ms (200); ++i)
            step (level);
        int belowOpen = -1, belowClose = -1, closedAt = -1;
        std::vector<float> gainTrace;
        for (int i = 0; i < ms (800); ++i)
        {
            const float g = step (0.0f);
            gainTrace.push_back (g);
            // Equality counts as below, because only a level above the threshold restarts the
            // hold. If sample 99 is the last one above, belowOpen is 100 and the target drops at
            // 100 + 2400 = 2500.
            if (belowOpen < 0 && gate.detector.envelope <= gate.openThreshold)
                belowOpen = i;
            if (belowClose < 0 && gate.detector.envelope < gate.closeThreshold)
                belowClose = i;
            if (closedAt < 0 && gate.target == 0.0f)
                closedAt = i;
        }
        ASSERT_GE (belowOpen, 0);
        ASSERT_GE (closedAt, 0);
        // From 0.1 to 0.04 the envelope needs 40 ms * ln 2.5, about 37 ms, which is shorter than
        // the hold, so the first term decides here.
        EXPECT_EQ (closedAt, std::max (belowOpen + gate.holdSamples, belowClose));
        for (int i = 0; i < closedAt; ++i)
            ASSERT_GT (gainTrace[static_cast<size_t> (i)], 0.9999f) << "sample " << i;
        const float afterOneTimeConstant = gainTrace[static_cast<size_t> (closedAt + ms (110))];
        EXPECT_NEAR (afterOneTimeConstant, std::exp (-1.0f), 0.01f);
    }
}

TEST_F (GateFixture, BetweenTheThresholdsTheStateStays)
{
    for (int i = 0; i < ms (100); ++i)
        step (0.5f);
    // Level between close and open: once the hold has run out the gate stays open.
    for (int i = 0; i < ms (1000); ++i)
        step (0.06f);
    // One second outlasts both the envelope's fall from 0.5 and the 50 ms hold, so the close
    // threshold alone keeps the target up.
    EXPECT_EQ (gate.target, 1.0f);
    EXPECT_GT (gate.gain, 0.9999f);

    for (int i = 0; i < ms (1000); ++i)
        step (0.0f);
    EXPECT_EQ (gate.target, 0.0f);
    for (int i = 0; i < ms (200); ++i)
        step (0.06f);
    EXPECT_EQ (gate.target, 0.0f); // and stays closed
}

TEST_F (GateFixture, FollowsTheLouderChannel)
{
    for (int i = 0; i < ms (500); ++i)
        step (0.0f, 0.0f);
    for (int i = 0; i < ms (20); ++i)
        step (0.0f, 0.5f);
    EXPECT_GT (gate.gain, 0.99f);

    // A one-channel buffer is measured from its only channel.
    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    // 375 blocks of 64 make 500 ms. The envelope takes about 64 ms to fall from 0.5 to 0.1 and the
    // hold 50 ms, leaving 386 ms of release: exp(-386/110) is about 0.03.
    for (int i = 0; i < ms (500) / 64; ++i)
        gate.computeGains (mono, 64);
    EXPECT_LT (gate.gain, 0.05f);
}

TEST_F (GateFixture, InactiveGlidesToUnityAndReopensAtUnity)
{
    for (int i = 0; i < ms (500); ++i)
        step (0.0f);
    ASSERT_LT (gate.gain, 0.05f);

    gate.active = false;
    float envelopeBefore = gate.detector.envelope;
    int samples = 0;
    while (step (0.0f) < 0.999f && samples < ms (100))
        ++samples;
    EXPECT_LE (samples, ms (12));
    EXPECT_EQ (gate.detector.envelope, envelopeBefore);
    EXPECT_EQ (gate.holdCounter, 0);

    for (int i = 0; i < ms (50); ++i)
        step (0.0f);
    gate.active = true;
    // With an empty envelope the release starts on this very sample, so the gain may already be
    // one step down: exp(-1/5280) is about 0.9998.
    EXPECT_GT (step (0.0f), 0.999f);
}

TEST_F (GateFixture, ResetOpensAShutGateAndKeepsItsTimes)
{
    // Leaves a trace in the envelope that silence shrinks but does not bring to zero, so the zero
    // check after the reset means something.
    step (1.0f);
    for (int i = 0; i < ms (500); ++i)
        step (0.0f);
    ASSERT_LT (gate.gain, 0.05f);
    const float release = gate.gainReleaseCoef;

    gate.reset();
    EXPECT_EQ (gate.gain, 1.0f);
    EXPECT_EQ (gate.target, 1.0f);
    EXPECT_EQ (gate.holdCounter, 0);
    EXPECT_EQ (gate.detector.envelope, 0.0f);
    EXPECT_EQ (gate.gainReleaseCoef, release);
    // Silence closes it again from fully open, at the release rate.
    EXPECT_FLOAT_EQ (step (0.0f), release);
}

TEST_F (GateFixture, ApplyGainsScalesEveryChannelAndRefusesShortGains)
{
    juce::AudioBuffer<float> board (3, 512);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 512; ++i)
            board.setSample (ch, i, 0.5f);
    // The ramp gives sample 256 a gain of exactly 0.5, hence 0.25 below; sample 100 would drop to
    // about 0.098 if the refused call scaled it.
    for (int i = 0; i < 512; ++i)
        gate.gains[static_cast<size_t> (i)] = static_cast<float> (i) / 512.0f;

    gate.applyGains (board, 513); // more than was computed: untouched
    EXPECT_EQ (board.getSample (2, 100), 0.5f);

    gate.applyGains (board, 512);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_FLOAT_EQ (board.getSample (ch, 256), 0.25f);

    // Computing more samples than prepared never writes past the gains.
    juce::AudioBuffer<float> big (2, 2048);
    big.clear();
    gate.computeGains (big, 2048);
    // The size stays as prepare set it, although the block is four times as long.
    EXPECT_EQ (gate.gains.size(), 512u);
}
