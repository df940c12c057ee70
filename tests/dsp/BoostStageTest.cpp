#include "dsp/BoostStage.h"
#include "dsp/BoostFilters.h"
#include "dsp/CircuitForms.h"
#include "FilterResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace
{
// Two noise bursts that stop (on `tail`, silence by default), so every state decays through the flush
// threshold to zero, settles and starts again.
std::vector<float> burstThenSilence (int length, unsigned seed, float tail = 0.0f)
{
    std::vector<float> x (static_cast<size_t> (length), tail);
    unsigned state = seed;
    // A second burst after the states have settled, starting inside a block.
    for (const int start : { 0, length / 2 + 17 })
        for (int i = start; i < start + length / 8; ++i)
        {
            state = state * 1664525u + 1013904223u;
            x[static_cast<size_t> (i)] = static_cast<float> (static_cast<int> (state >> 8) - (1 << 23)) / static_cast<float> (1 << 23);
        }
    return x;
}

enum class Chain
{
    BlockerAndTwoSections,
    OneSection,
    SectionThenBlocker,
    BlockerThenSection
};

struct ChainCase
{
    Chain chain;
    int block;
    bool stereo;
    float tail = 0.0f; // where the input settles: a blocker first removes a steady value too
};
} // namespace

// The lane kernels against the filters' own per-sample calls, to the bit: every chain, one and two channels,
// blocks from one sample up, through a tail that the flush ends and into the settled state after it.
TEST (BoostFilters, GiveThePerSampleFiltersSamplesToTheBit)
{
    namespace bf = zalmor::dsp::boostfilters;
    const ChainCase cases[] {
        { Chain::BlockerAndTwoSections, 1, true },   { Chain::BlockerAndTwoSections, 2, false },
        { Chain::BlockerAndTwoSections, 37, true },  { Chain::BlockerAndTwoSections, 512, false },
        { Chain::BlockerAndTwoSections, 128, true, 0.3f },
        { Chain::OneSection, 1, false },             { Chain::OneSection, 61, true },
        { Chain::SectionThenBlocker, 3, true },      { Chain::SectionThenBlocker, 128, false },
        { Chain::BlockerThenSection, 1, true },      { Chain::BlockerThenSection, 97, true },
        { Chain::BlockerThenSection, 64, false, -0.2f },
    };
    constexpr int kLength = 40000;

    for (const auto& c : cases)
    {
        const int channels = c.stereo ? 2 : 1;
        std::vector<float> input[2] { burstThenSilence (kLength, 7u, c.tail), burstThenSilence (kLength, 11u, 0.5f * c.tail) };
        std::vector<float> expected[2] { input[0], input[1] };
        std::vector<float> actual[2] { input[0], input[1] };

        // Reference filters per channel, and copies for the kernel.
        DcBlocker blocker[2];
        Biquad first[2], second[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            // Low rates, so the tails reach the threshold within the signal.
            blocker[ch].setPole (2000.0f);
            makeHighPassBiquad (first[ch], 8000.0f, 200.0f + 30.0f * static_cast<float> (ch), 0.707f);
            makeLowPassBiquad (second[ch], 8000.0f, 2000.0f - 200.0f * static_cast<float> (ch), 0.707f);
        }
        DcBlocker kernelBlocker[2] { blocker[0], blocker[1] };
        Biquad kernelFirst[2] { first[0], first[1] }, kernelSecond[2] { second[0], second[1] };

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < kLength; ++i)
            {
                float& v = expected[ch][static_cast<size_t> (i)];
                const float level = 0.5f + 0.001f * static_cast<float> (i % c.block);
                switch (c.chain)
                {
                    case Chain::BlockerAndTwoSections: v = second[ch] (first[ch] (blocker[ch] (v))); break;
                    case Chain::OneSection: v = first[ch] (v); break;
                    case Chain::SectionThenBlocker: v = level * blocker[ch] (first[ch] (v)); break;
                    case Chain::BlockerThenSection: v = level * first[ch] (blocker[ch] (v)); break;
                }
            }

        const int last = channels - 1;
        DcBlocker* const bl[2] = { &kernelBlocker[0], &kernelBlocker[last] };
        Biquad* const fi[2] = { &kernelFirst[0], &kernelFirst[last] };
        Biquad* const se[2] = { &kernelSecond[0], &kernelSecond[last] };
        for (int start = 0; start < kLength; start += c.block)
        {
            const int n = std::min (c.block, kLength - start);
            float* p[2] = { actual[0].data() + start, actual[last].data() + start };
            const bf::Channels io { { p[0], p[1] }, { p[0], p[1] } };
            switch (c.chain)
            {
                case Chain::BlockerAndTwoSections: bf::blockerAndTwoSections (bl, fi, se, io, n); break;
                case Chain::OneSection: bf::oneSection (fi, io, n); break;
                case Chain::SectionThenBlocker: bf::sectionAndBlocker<true> (fi, bl, io, n, 0.5f, 0.001f); break;
                case Chain::BlockerThenSection: bf::sectionAndBlocker<false> (fi, bl, io, n, 0.5f, 0.001f); break;
            }
        }

        const std::string name = "chain " + std::to_string (static_cast<int> (c.chain)) + " block " + std::to_string (c.block)
                                 + (c.stereo ? " stereo" : " mono");
        for (int ch = 0; ch < channels; ++ch)
        {
            for (int i = 0; i < kLength; ++i)
                ASSERT_EQ (actual[ch][static_cast<size_t> (i)], expected[ch][static_cast<size_t> (i)])
                    << name << " channel " << ch << " sample " << i;
            // The tail really ran into the flush, and the states went back to the filters.
            EXPECT_EQ (expected[ch].back(), 0.0f) << name;
            EXPECT_EQ (kernelFirst[ch].s1, first[ch].s1) << name;
            EXPECT_EQ (kernelFirst[ch].s2, first[ch].s2) << name;
            EXPECT_EQ (kernelSecond[ch].s1, second[ch].s1) << name;
            EXPECT_EQ (kernelBlocker[ch].y1, blocker[ch].y1) << name;
        }
    }
}

// Two channels through the pair forms give each channel what its own stage gives it alone.
TEST (BoostStage, PairFormsGiveEachChannelItsOwnStagesSamples)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        BoostStage pairLeft, pairRight, aloneLeft, aloneRight;
        for (auto* b : { &pairLeft, &pairRight, &aloneLeft, &aloneRight })
        {
            b->prepare (rate, 128);
            b->previousAmount = 0.1f;
            b->amount = 0.6f;
            b->updateFilters();
        }
        std::vector<float> left = burstThenSilence (3000, 3u), right = burstThenSilence (3000, 5u);
        std::vector<float> l2 = left, r2 = right;
        for (int start = 0; start < 3000; start += 100)
        {
            BoostStage::processPreAmpPair (pairLeft, pairRight, left.data() + start, right.data() + start, 100);
            BoostStage::processPostAmpPair (pairLeft, pairRight, left.data() + start, right.data() + start, 100);
            aloneLeft.processPreAmp (l2.data() + start, 100);
            aloneLeft.processPostAmp (l2.data() + start, 100);
            aloneRight.processPreAmp (r2.data() + start, 100);
            aloneRight.processPostAmp (r2.data() + start, 100);
        }
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (left[i], l2[i]) << rate << " sample " << i;
            ASSERT_EQ (right[i], r2[i]) << rate << " sample " << i;
        }
    }
}

// The pre half's stages as the wide form's pipeline over chunks give the baseline's stage by stage samples:
// one and two channels, blocks that split into chunks unevenly, a ramping amount, then bursts under a held one
// whose tails run into the flush and settle into silence. On a CPU without the wide form both runs take the
// baseline.
TEST (BoostStage, PipelinedStagesGiveTheStageByStageSamples)
{
    struct Case
    {
        int block, chunk;
        bool pair;
    };
    const bool wide = circuit_forms::hasWideForm();
    const Case cases[] {
        { 128, 128, true }, { 97, 128, true }, { 128, 7, false }, { 31, 32, true }, { 1024, 128, false }, { 100, 60, true },
    };
    constexpr int kLength = 100000;
    for (const auto& c : cases)
    {
        const std::string name = "block " + std::to_string (c.block) + " chunk " + std::to_string (c.chunk)
                                 + (c.pair ? " pair" : " mono");
        BoostStage stages[2][2]; // [pipelined][channel]
        for (int p = 0; p < 2; ++p)
            for (auto& b : stages[p])
            {
                b.prepare (44100.0, c.block);
                b.pipelineChunk = c.chunk;
                b.wideForm = p == 1 && wide;
            }
        std::vector<float> signal[2][2];
        for (int p = 0; p < 2; ++p)
        {
            signal[p][0] = burstThenSilence (kLength, 13u, 0.2f);
            signal[p][1] = burstThenSilence (kLength, 17u);
        }
        for (int start = 0, blockIndex = 0; start < kLength; start += c.block, ++blockIndex)
        {
            const int n = std::min (c.block, kLength - start);
            for (int p = 0; p < 2; ++p)
            {
                for (auto& b : stages[p])
                {
                    b.previousAmount = b.amount;
                    // Held after the first bursts, so the tails can settle.
                    b.amount = start < kLength / 4 ? 0.5f + 0.4f * static_cast<float> (std::sin (0.3 * blockIndex)) : 0.6f;
                    b.updateFilters();
                }
                float* left = signal[p][0].data() + start;
                float* right = signal[p][1].data() + start;
                if (c.pair)
                    BoostStage::processPreAmpPair (stages[p][0], stages[p][1], left, right, n);
                else
                    stages[p][0].processPreAmp (left, n);
            }
        }
        for (int ch = 0; ch < (c.pair ? 2 : 1); ++ch)
            for (size_t i = 0; i < static_cast<size_t> (kLength); ++i)
                ASSERT_EQ (signal[1][ch][i], signal[0][ch][i]) << name << " channel " << ch << " sample " << i;
    }
}
