#include "dsp/BoostStage.h"
#include "FilterResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zalmor::dsp;

namespace
{
constexpr double kPi = 3.14159265358979323846;

double magnitude (const Biquad& s, double freq, double fs) { return biquadMagnitude (s, freq, fs); }

// Amplitude of a steady sine at freq through fn(samples, n), blocks of `block`.
template <typename Fn>
double sineGain (Fn&& fn, double freq, double fs, double amplitude, int block)
{
    const int total = static_cast<int> (fs * 0.5);
    std::vector<float> x (static_cast<size_t> (total));
    for (int n = 0; n < total; ++n)
        x[static_cast<size_t> (n)] = static_cast<float> (amplitude * std::sin (2.0 * kPi * freq * n / fs));
    for (int start = 0; start < total; start += block)
        fn (x.data() + start, std::min (block, total - start));
    double peak = 0.0;
    for (int n = total / 2; n < total; ++n)
        peak = std::max (peak, static_cast<double> (std::abs (x[static_cast<size_t> (n)])));
    return peak / amplitude;
}

// The blockers keep their fixed pole at every rate, so their corner moves with the rate.
double blockerMagnitude (double freq, double fs)
{
    const auto z1 = std::polar (1.0, -2.0 * kPi * freq / fs);
    return std::abs ((1.0 - z1) / (1.0 - 0.995 * z1));
}

void setAmount (BoostStage& b, float x)
{
    b.previousAmount = b.amount = x;
    b.updateFilters();
}
} // namespace

TEST (BoostLevelCurve, InterpolatesItsTable)
{
    struct Case
    {
        float x, db;
    };
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 0.25f, 3.0f }, Case { 0.5f, 4.9f }, Case { 0.55f, 4.7f },
                           Case { 0.95f, -0.3f }, Case { 1.0f, -0.8f }, Case { 3.0f, -0.8f }, Case { -0.5f, 0.0f } })
        EXPECT_NEAR (20.0 * std::log10 (boostLevelCurve (c.x)), c.db, 1.0e-4) << "x " << c.x;
}

TEST (BoostStage, FiltersFollowTheAmount)
{
    BoostStage b;
    b.prepare (48000.0, 256);
    setAmount (b, 0.25f);
    const double fs = 48000.0, fo = 192000.0;
    const double minus3 = 20.0 * std::log10 (0.707);

    struct Corner
    {
        const char* name;
        const Biquad* filter;
        double rate, freq, db;
    };
    const Corner corners[] {
        { "pre high-pass", &b.preHighPass, fs, 26.5, minus3 },
        { "pre peak", &b.prePeak, fs, 2400.0, 0.875 },
        { "pre low-pass", &b.preLowPass, fs, 17375.0, minus3 },
        { "stage 1 high-pass", &b.stageHighPass[0], fo, 33.0, minus3 },
        { "stage 2 high-pass", &b.stageHighPass[1], fo, 37.25, minus3 },
        { "stage 3 high-pass", &b.stageHighPass[2], fo, 43.0, minus3 },
        { "stage 1 low-pass", &b.stageLowPass[0], fo, 17750.0, minus3 },
        { "stage 2 low-pass", &b.stageLowPass[1], fo, 17250.0, minus3 },
        { "stage 3 low-pass", &b.stageLowPass[2], fo, 16875.0, minus3 },
        { "post high-pass", &b.postHighPass, fs, 24.75, minus3 },
        { "post low-pass", &b.postLowPass, fo, 17125.0, minus3 },
        { "post shelf", &b.postLowShelf, fs, 0.0, 0.375 },
    };
    for (const auto& c : corners)
        EXPECT_NEAR (20.0 * std::log10 (magnitude (*c.filter, c.freq, c.rate)), c.db, 0.05) << c.name;
}

// With the amount steady, a small 1 kHz tone sees the stage drives divided out again by the level, so the
// pre half's gain is the level curve times 1.6 times the tone filters and blockers; the post half restores 1.15.
TEST (BoostStage, SmallSignalGainOfBothHalves)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (float x : { 0.0f, 0.25f, 1.0f })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, amount " + std::to_string (x));
            BoostStage b;
            b.prepare (rate, 128);
            setAmount (b, x);
            const double tone = magnitude (b.prePeak, 1000.0, rate) * std::pow (blockerMagnitude (1000.0, rate), 2.0)
                                * std::pow (blockerMagnitude (1000.0, 4.0 * rate), 3.0);
            double slopes = 1.0;
            for (float e : { 0.3f, 0.18f, 0.1f })
                slopes *= 1.0 - std::pow (std::tanh (e * x), 2.0); // the stages' bias points
            const double expectedPre = boostLevelCurve (x) * 1.6 * tone * slopes;
            const double pre = sineGain ([&b] (float* s, int n) { b.processPreAmp (s, n); }, 1000.0, rate, 1.0e-3, 128);
            EXPECT_NEAR (pre, expectedPre, 0.01 * expectedPre);

            const double post = sineGain ([&b] (float* s, int n) { b.processPostAmp (s, n); }, 1000.0, rate, 1.0e-3, 128);
            const double expectedPost = 1.15 * magnitude (b.postLowShelf, 1000.0, rate) * blockerMagnitude (1000.0, rate)
                                        * (1.0 - std::pow (std::tanh (0.06 * x), 2.0));
            EXPECT_NEAR (post, expectedPost, 0.01 * expectedPost);
        }
    }
}

TEST (BoostStage, AmountRampIsSmoothAndLoudInputStaysBounded)
{
    BoostStage b;
    b.prepare (48000.0, 256);
    std::vector<float> x (256);
    double phase = 0.0;
    float last = 0.0f, maxJump = 0.0f, peak = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        b.previousAmount = b.amount;
        b.amount = block < 100 ? std::min (1.0f, 0.05f * block) : 0.0f; // a sharp release at block 100
        b.updateFilters();
        for (auto& v : x)
        {
            v = static_cast<float> (0.8 * std::sin (phase));
            phase += 2.0 * kPi * 110.0 / 48000.0;
        }
        b.processPreAmp (x.data(), 256);
        b.processPostAmp (x.data(), 256);
        for (float v : x)
        {
            ASSERT_TRUE (std::isfinite (v));
            maxJump = std::max (maxJump, std::abs (v - last));
            peak = std::max (peak, std::abs (v));
            last = v;
        }
    }
    EXPECT_LT (peak, 4.0f);
    // A 110 Hz tone of this level moves by well under 0.1 per sample; a step in gain or drive would not.
    EXPECT_LT (maxJump, 0.12f);
}

TEST (BoostStage, UnpreparedPassesAndOversizedBlocksAreSafe)
{
    BoostStage idle;
    std::vector<float> x (64, 0.25f);
    idle.processPreAmp (x.data(), 64);
    idle.processPostAmp (x.data(), 64);
    for (float v : x)
        EXPECT_EQ (v, 0.25f);

    BoostStage b;
    b.prepare (48000.0, 64);
    setAmount (b, 0.25f);
    std::vector<float> longBlock (1000);
    for (size_t i = 0; i < longBlock.size(); ++i)
        longBlock[i] = static_cast<float> (0.5 * std::sin (0.05 * static_cast<double> (i)));
    b.processPreAmp (longBlock.data(), 1000);
    b.processPostAmp (longBlock.data(), 1000);
    for (float v : longBlock)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_GT (std::abs (longBlock[900]), 0.0f);
}
