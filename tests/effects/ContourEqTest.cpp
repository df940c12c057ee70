/*
 * Checks the equaliser's band gains, its loudness compensation and the weight tables. Band gains
 * are measured rather than read from coefficients: gainDbAt sends a sine through a copy of the
 * equaliser and compares levels. That figure holds the band boost and the compensation together,
 * so tests that want the band alone subtract the compensation. Tests of the equaliser start from
 * preparedEq() and then call setBandGain, which also refreshes compensationGain.
 */
#include "dsp/ContourEq.h"
#include "dsp/LoudnessWeights.h"

#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace zalmor::dsp;
using namespace zalmor::test;

namespace
{
// Steady-state gain in dB of the equaliser (faded in) for a sine at `frequency`.
double gainDbAt (const ContourEq& prototype, double frequency)
{
    // Works on a copy, so probing one equaliser at many frequencies leaves no filter state behind
    // in the caller's object.
    ContourEq eq = prototype;
    eq.reset();
    // Set after reset() so that the measurement starts fully faded in, whatever reset() leaves
    // there.
    eq.fadeCurrent = 1.0f;
    const int n = 48000 / 2;
    const auto tone = sine (frequency, 48000.0, n, 0.25f);
    juce::AudioBuffer<float> buffer (1, n);
    for (int i = 0; i < n; ++i)
        buffer.setSample (0, i, tone[static_cast<size_t> (i)]);
    eq.process (buffer);
    // Only the second half, samples 12000 to 23999, is measured, which keeps the filters' start-up
    // transient out of the level. An output RMS twice the input's reads as about 6.02 dB.
    const int settled = n / 2;
    const double in = rms (tone, static_cast<size_t> (settled), static_cast<size_t> (n));
    return 20.0 * std::log10 (buffer.getRMSLevel (0, settled, n - settled) / in);
}

ContourEq preparedEq()
{
    ContourEq eq;
    eq.prepare (48000.0);
    eq.enabled = true;
    return eq;
}
} // namespace

TEST (LoudnessWeights, TablesKeepTheirShape)
{
    const auto& open = loudnessWeightsWithoutCabinet;
    const auto& cab = loudnessWeightsWithCabinet;
    // For a table of 96 entries, a sum of 96 means an average weight of 1.
    EXPECT_NEAR (std::accumulate (open.begin(), open.end(), 0.0), 96.0, 1e-3);
    EXPECT_NEAR (std::accumulate (cab.begin(), cab.end(), 0.0), 96.0, 1e-3);

    const struct
    {
        int i;
        double hz;
        float open, cab;
    } rows[] = { { 0, 30.0, 0.012f, 0.0001f },        { 10, 58.1, 0.1926f, 0.028f },     { 20, 112.5, 2.2902f, 2.8314f },
                 { 30, 217.9, 1.32f, 2.404f },        { 40, 422.0, 0.546f, 0.8057f },    { 50, 817.3, 0.6513f, 0.4564f },
                 { 60, 1582.8, 1.7026f, 1.2622f },    { 70, 3065.4, 2.0662f, 1.8478f },  { 80, 5936.6, 0.8598f, 0.1027f },
                 { 90, 11497.2, 0.0614f, 0.0316f },   { 95, 16000.0, 0.0338f, 0.044f } };
    for (const auto& r : rows)
    {
        // The expected values are evenly spaced in pitch, 30 * (16000 / 30)^(i / 95): entry 10
        // gives 58.1 Hz and entry 95 gives 16 kHz.
        EXPECT_NEAR (loudnessFrequency (r.i), r.hz, 0.1) << r.i;
        EXPECT_FLOAT_EQ (open[static_cast<size_t> (r.i)], r.open) << r.i;
        EXPECT_FLOAT_EQ (cab[static_cast<size_t> (r.i)], r.cab) << r.i;
    }

    // The largest weights sit in the low-mid hump (100 to 150 Hz, entries 18 to 25).
    const auto openMax = std::max_element (open.begin(), open.end()) - open.begin();
    const auto cabMax = std::max_element (cab.begin(), cab.end()) - cab.begin();
    EXPECT_GE (openMax, 18);
    EXPECT_LE (openMax, 25);
    EXPECT_GE (cabMax, 18);
    EXPECT_LE (cabMax, 25);
    EXPECT_NEAR (open[static_cast<size_t> (openMax)], 2.29f, 0.01f);
    EXPECT_NEAR (cab[static_cast<size_t> (cabMax)], 3.36f, 0.01f);
    for (const float w : open)
        EXPECT_GT (w, 0.0f);
    for (const float w : cab)
        EXPECT_GT (w, 0.0f);
}

// Each band, set to +12 dB alone, boosts most at its own centre frequency: there the equaliser gives the
// band's full 12 dB times the loudness compensation.
TEST (ContourEq, EachBandBoostsAtItsOwnCentre)
{
    for (int band = 0; band < ContourEq::numBands; ++band)
    {
        auto eq = preparedEq();
        eq.setBandGain (band, 12.0f);
        ASSERT_TRUE (eq.active[band]);
        // Compensation scales the whole output, so it shifts each probe by the same number of dB.
        // A gain of 0.5, for example, is -6.02 dB and would make a 12 dB band measure 5.98 dB.
        const double compensationDb = 20.0 * std::log10 (eq.compensationGain);

        double own = 0.0;
        for (int probe = 0; probe < ContourEq::numBands; ++probe)
        {
            const double g = gainDbAt (eq, ContourEq::bandFrequencies[probe]);
            // At the other centres the band must have lost at least half of its 12 dB once the
            // compensation is taken out.
            if (probe == band)
                own = g;
            else
                EXPECT_LT (g - compensationDb, 6.0) << "band " << band << " probed at " << ContourEq::bandFrequencies[probe];
        }
        EXPECT_NEAR (own, 12.0 + compensationDb, 0.15) << "band " << band;
    }
}

TEST (ContourEq, CompensationFollowsTheWeighting)
{
    auto compensationFor = [] (int band, bool cabinet) {
        auto eq = preparedEq();
        // Chosen before setBandGain, so the compensation computed there already uses this table. A
        // fresh equaliser per call keeps earlier bands out of the result.
        eq.irWeighting = cabinet;
        eq.setBandGain (band, 12.0f);
        return eq.compensationGain;
    };
    for (const bool cabinet : { false, true })
    {
        for (int band = 0; band < ContourEq::numBands; ++band)
            EXPECT_LT (compensationFor (band, cabinet), 1.0f) << band;
        // Heavily weighted bands (125 Hz, 2 kHz, 4 kHz) are taken back more than the extremes.
        for (const int heavy : { 2, 6, 7 })
            for (const int light : { 0, 9 })
                EXPECT_LT (compensationFor (heavy, cabinet), compensationFor (light, cabinet)) << heavy << " " << light;
    }

    // Switching the cabinet weighting changes the gain with no band moving.
    auto eq = preparedEq();
    eq.setBandGain (8, 12.0f);
    // The comma operator runs left to right: choose the table, recompute, then read. Setting
    // irWeighting alone is not relied on to update the gain.
    const float open = (eq.irWeighting = false, eq.updateLoudnessCompensation(), eq.compensationGain);
    const float cab = (eq.irWeighting = true, eq.updateLoudnessCompensation(), eq.compensationGain);
    EXPECT_LT (open, cab); // 8 kHz matters much less through a cabinet
}

TEST (ContourEq, FlatBandsPassTheSignalUnchanged)
{
    auto eq = preparedEq();
    // Both values are small enough to count as flat, on either side of 0 dB. The bands stay
    // inactive and the compensation is exactly 1, not just close to it.
    eq.setBandGain (3, 0.04f);
    eq.setBandGain (7, -0.05f);
    EXPECT_FALSE (eq.active[3]);
    EXPECT_FALSE (eq.active[7]);
    EXPECT_EQ (eq.compensationGain, 1.0f);

    LcgNoise noise;
    juce::AudioBuffer<float> buffer (2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; ++i)
            buffer.setSample (c, i, noise.next());
    const juce::AudioBuffer<float> dry (buffer);
    eq.process (buffer);
    // The fade settles within float rounding of 1 (the smoothing step can stall a hair short of its target).
    ASSERT_NEAR (eq.fadeCurrent, 1.0f, 2e-5f);
    // Compared from the first sample, so the output must match the dry signal during the fade as
    // well as after it.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), dry.getSample (c, i), 1e-6f);
}

TEST (ContourEq, SmallBandMovesAreIgnored)
{
    auto eq = preparedEq();
    eq.setBandGain (4, 6.0f);
    const Biquad before = eq.bands[1][4];
    const float compensation = eq.compensationGain;
    // A step of 0.005 dB is dropped entirely: the stored gain stays at 6, and coefficient and
    // compensation remain bit-identical.
    eq.setBandGain (4, 6.005f);
    EXPECT_EQ (eq.gainDb[4], 6.0f);
    EXPECT_EQ (eq.bands[1][4].b0, before.b0);
    EXPECT_EQ (eq.compensationGain, compensation);
    // Gains above the range are limited, so 40 is stored as 12.
    eq.setBandGain (4, 40.0f);
    EXPECT_EQ (eq.gainDb[4], 12.0f);
    // A change must reach both sets of filters, or they would shape the sound differently.
    EXPECT_EQ (eq.bands[0][4].b0, eq.bands[1][4].b0);
}
