#include "dsp/PitchShiftEngine.h"

#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using zalmor::dsp::PitchShiftEngine;
using namespace zalmor::test;

namespace
{
// Runs a mono signal through a two-channel engine (both channels fed the same) and returns the left output.
std::vector<float> shift (PitchShiftEngine& engine, const std::vector<float>& input, int semitones)
{
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float in[2] = { input[i], input[i] };
        float o[2] = {};
        engine.processSample (in, semitones, o);
        out[i] = o[0];
    }
    return out;
}

// A plucked note: a decaying harmonic tone that restarts every `spacing` seconds, so onsets keep coming.
std::vector<float> makePlucks (double frequency, double sampleRate, int numSamples, double spacing)
{
    std::vector<float> s (static_cast<size_t> (numSamples));
    const int every = static_cast<int> (spacing * sampleRate);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = (i % every) / sampleRate;
        const double env = std::exp (-t * 6.0);
        const double ph = twoPi * frequency * t;
        s[static_cast<size_t> (i)] =
            static_cast<float> (0.6 * env * (std::sin (ph) + 0.5 * std::sin (2 * ph) + 0.25 * std::sin (3 * ph)));
    }
    return s;
}
} // namespace

struct ShiftCase
{
    double frequency;
    int semitones;
};

class PitchShiftFrequency : public ::testing::TestWithParam<ShiftCase>
{
};

// A steady tone comes out at ratio x its frequency once the period tracker has locked, with no pitch error
// from the head jumps (which must land a whole number of periods away).
TEST_P (PitchShiftFrequency, SteadyToneIsShiftedByTheRequestedInterval)
{
    const auto [frequency, semitones] = GetParam();
    for (const double fs : { 48000.0, 44100.0 })
    {
        PitchShiftEngine engine;
        engine.prepare (fs, 2);
        const auto input = sine (frequency, fs, static_cast<int> (fs * 1.5), 0.5f);
        const auto out = shift (engine, input, semitones);

        const size_t settled = static_cast<size_t> (fs * 0.5);
        const double expected = frequency * std::pow (2.0, semitones / 12.0);
        const double measured = measureFrequency (out, settled) * fs;
        EXPECT_NEAR (cents (measured, expected), 0.0, 3.0) << frequency << " Hz by " << semitones << " at " << fs;
        // The shifted tone keeps its level (a crossfade of two aligned heads neither cancels nor doubles).
        EXPECT_NEAR (rms (out, settled, out.size()) / rms (input, settled, input.size()), 1.0, 0.1);
    }
}

std::vector<ShiftCase> shiftCases()
{
    std::vector<ShiftCase> cases;
    for (const double f : { 82.41, 110.0, 196.0, 329.63, 659.26, 1318.5 })
        for (const int st : { -12, -7, -1, 1, 5, 12 })
            cases.push_back ({ f, st });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (GuitarRange, PitchShiftFrequency, ::testing::ValuesIn (shiftCases()));

TEST (PitchShiftEngine, PrepareDerivesSizesFromTheRate)
{
    struct Row
    {
        double fs;
        int grain, ringLength, decimation, minLag, maxLag, hop;
        double defaultPeriod, maxPeriod;
    };
    const Row rows[] = {
        { 44100.0, 88, 8192, 11, 9, 240, 64, 1058.4, 2646.0 },
        { 48000.0, 96, 8192, 12, 8, 240, 64, 1152.0, 2880.0 },
        { 96000.0, 192, 16384, 24, 8, 240, 64, 2304.0, 5760.0 },
        { 192000.0, 384, 32768, 48, 8, 240, 64, 4608.0, 11520.0 },
        { 1.0e6, 1536, 131072, 192, 8, 240, 64, 18432.0, 46080.0 }, // clamped to 768 kHz
    };
    for (const auto& row : rows)
    {
        PitchShiftEngine engine;
        engine.prepare (row.fs, 2);
        ASSERT_TRUE (engine.prepared);
        EXPECT_EQ (engine.grainLength, row.grain) << row.fs;
        EXPECT_EQ (engine.guardDistance, row.grain + 4);
        EXPECT_EQ (engine.ringMask + 1, static_cast<uint64_t> (row.ringLength)) << row.fs;
        EXPECT_EQ (engine.rings[0].size(), static_cast<size_t> (row.ringLength));
        EXPECT_EQ (engine.rings[1].size(), static_cast<size_t> (row.ringLength));
        EXPECT_EQ (engine.decimation, row.decimation) << row.fs;
        EXPECT_EQ (engine.minLag, row.minLag) << row.fs;
        EXPECT_EQ (engine.maxLag, row.maxLag) << row.fs;
        EXPECT_EQ (engine.analysisHop, row.hop) << row.fs;
        EXPECT_NEAR (engine.defaultPeriod, row.defaultPeriod, 1e-6) << row.fs;
        EXPECT_NEAR (engine.maxPeriod, row.maxPeriod, 1e-6) << row.fs;
        EXPECT_NEAR (engine.period, row.defaultPeriod, 1e-6);
        EXPECT_EQ (engine.grainFade.size(), static_cast<size_t> (row.grain));
        EXPECT_EQ (engine.grainFade.front(), 0.0f);
        EXPECT_LT (engine.grainFade.back(), 1.0f);
        EXPECT_GT (engine.grainFade.back(), 0.99f);
    }
}

TEST (PitchShiftEngine, InvalidRateLeavesTheEngineUnprepared)
{
    for (const double fs : { 0.0, -44100.0, std::nan (""), static_cast<double> (INFINITY) })
    {
        PitchShiftEngine engine;
        engine.prepare (48000.0, 1);
        engine.prepare (fs, 1);
        EXPECT_FALSE (engine.prepared) << fs;
        EXPECT_TRUE (engine.needsInit);
    }
}

// At 0 semitones the output is the input delayed by the guard distance plus the default period, with no jump.
TEST (PitchShiftEngine, ZeroSemitonesIsAPureDelay)
{
    PitchShiftEngine engine;
    engine.prepare (48000.0, 2);
    const int delay = engine.guardDistance + static_cast<int> (engine.defaultPeriod);
    ASSERT_EQ (delay, 1252);

    // Plucks carry onsets, which must not move the heads at ratio 1 either.
    auto input = makePlucks (110.0, 48000.0, 48000, 0.25);
    LcgNoise noise;
    for (auto& x : input)
        x += 0.05f * noise.next();

    for (size_t i = 0; i < input.size(); ++i)
    {
        const float in[2] = { input[i], -input[i] };
        float o[2] = {};
        engine.processSample (in, 0, o);
        ASSERT_FALSE (engine.crossfading) << i;
        const float expected = i >= static_cast<size_t> (delay) ? input[i - static_cast<size_t> (delay)] : 0.0f;
        ASSERT_EQ (o[0], expected) << i;
        ASSERT_EQ (o[1], -expected) << i;
    }
    EXPECT_GT (engine.transientCount, 0u);
}

// Whatever the interval, neither head may come closer to the writer than the guard distance (it would read
// samples that are about to be overwritten or not yet written).
TEST (PitchShiftEngine, HeadsStayBehindTheWriter)
{
    for (const int semitones : { -12, -5, 3, 7, 12 })
    {
        PitchShiftEngine engine;
        engine.prepare (48000.0, 1);
        const auto input = makePlucks (146.8, 48000.0, 96000, 0.19);
        double closest = 1e9;
        int jumps = 0;
        bool wasFading = false;
        for (size_t i = 0; i < input.size(); ++i)
        {
            const float in[2] = { input[i], 0.0f };
            float o[2] = {};
            engine.processSample (in, semitones, o);
            ASSERT_EQ (o[1], 0.0f);
            ASSERT_TRUE (std::isfinite (o[0]));
            // Measured against the position just written (processSample has already advanced the writer).
            const double before = static_cast<double> ((engine.writeIndex - 1) & engine.ringMask);
            for (int h = 0; h < 2; ++h)
            {
                if (h != engine.activeHead && ! engine.crossfading)
                    continue;
                double d = before - (engine.readPos[h] - engine.ratio); // the position that was read
                if (d < 0.0)
                    d += static_cast<double> (engine.ringMask + 1);
                closest = std::min (closest, d);
            }
            jumps += (engine.crossfading && ! wasFading) ? 1 : 0;
            wasFading = engine.crossfading;
        }
        EXPECT_GE (closest, engine.guardDistance - 1e-9) << semitones;
        EXPECT_GT (jumps, 10) << semitones;
    }
}

TEST (PitchShiftEngine, PeriodLocksOnASteadyTone)
{
    PitchShiftEngine engine;
    engine.prepare (48000.0, 1);
    const auto input = sine (110.0, 48000.0, 48000, 0.5f);
    int mostConfirmations = 0;
    int fullSearchesWhileLocked = 0;
    int previous = 0;
    for (const float x : input)
    {
        const float in[2] = { x, 0.0f };
        float o[2];
        engine.processSample (in, 7, o);
        mostConfirmations = std::max (mostConfirmations, static_cast<int> (engine.confirmations));
        if (engine.locked && previous == 7 && engine.confirmations == 0)
            ++fullSearchesWhileLocked;
        previous = engine.confirmations;
    }
    // A locked period is confirmed cheaply at most 7 times in a row, then a full search runs again.
    EXPECT_EQ (mostConfirmations, 7);
    EXPECT_GE (fullSearchesWhileLocked, 3);
    EXPECT_TRUE (engine.locked);
    EXPECT_NEAR (engine.period, 48000.0 / 110.0, 0.5);
    EXPECT_EQ (engine.period, engine.candidatePeriod);

    // Digital silence: the tracker falls back to the default period once the low band has decayed.
    for (int i = 0; i < 48000; ++i)
    {
        const float in[2] = { 0.0f, 0.0f };
        float o[2];
        engine.processSample (in, 7, o);
    }
    EXPECT_FALSE (engine.locked);
    EXPECT_EQ (engine.period, engine.defaultPeriod);
}

// An interval change while the heads crossfade waits until the crossfade has ended.
TEST (PitchShiftEngine, SemitoneChangeWaitsForTheCrossfade)
{
    PitchShiftEngine engine;
    engine.prepare (48000.0, 1);
    const auto input = sine (220.0, 48000.0, 48000, 0.5f);
    size_t i = 0;
    const float* x = input.data();
    float o[2];
    for (; i < input.size() && ! engine.crossfading; ++i)
    {
        const float in[2] = { x[i], 0.0f };
        engine.processSample (in, 12, o);
    }
    ASSERT_TRUE (engine.crossfading);
    const double upRatio = engine.ratio;
    EXPECT_DOUBLE_EQ (upRatio, 2.0);

    int fading = 0;
    for (; engine.crossfading; ++i, ++fading)
    {
        const float in[2] = { x[i], 0.0f };
        engine.processSample (in, -3, o);
        if (engine.crossfading)
        {
            ASSERT_EQ (engine.ratio, upRatio);
        }
    }
    EXPECT_LT (fading, engine.grainLength);
    const float in[2] = { x[i], 0.0f };
    engine.processSample (in, -3, o);
    EXPECT_DOUBLE_EQ (engine.ratio, std::pow (2.0, -3.0 / 12.0));
    EXPECT_EQ (engine.semitoneIndex, -3);

    // Out-of-range requests are clamped.
    for (int k = 0; k < 4 * engine.grainLength; ++k)
    {
        const float zero[2] = { 0.0f, 0.0f };
        engine.processSample (zero, 40, o);
    }
    EXPECT_EQ (engine.semitoneIndex, 12);
}

// Pick noise before the first note after a reset must not move the heads; a note onset restarts the tracker,
// and an onset within 20 ms of the last accepted one is not a second transient.
TEST (PitchShiftEngine, OnsetsMarkTransientsAfterTheFirstNote)
{
    PitchShiftEngine engine;
    engine.prepare (48000.0, 1);
    float o[2];
    auto run = [&] (const std::vector<float>& s) {
        for (const float v : s)
        {
            const float in[2] = { v, 0.0f };
            engine.processSample (in, -5, o);
        }
    };

    // A faint high burst only (pick noise): a high band onset without any low band onset yet.
    std::vector<float> burst = sine (8000.0, 48000.0, 480, 0.002f);
    run (burst);
    EXPECT_GT (engine.highHoldoff, 0);
    run (std::vector<float> (9600, 0.0f));
    EXPECT_EQ (engine.lowOnsetCount, 0u);
    EXPECT_EQ (engine.transientCount, 0u);

    // A note: low band onset, default period, tracker hold-off, one transient asking for a resync.
    run (std::vector<float> (4800, 0.0f));
    auto note = makePlucks (110.0, 48000.0, 480, 10.0);
    run (note);
    EXPECT_EQ (engine.lowOnsetCount, 1u);
    EXPECT_EQ (engine.transientCount, 1u);
    EXPECT_FALSE (engine.locked);
    EXPECT_GT (engine.lowHoldoff, 0);

    // The rest of the note: whatever further onsets it raises, transients stay 20 ms apart.
    note = makePlucks (110.0, 48000.0, 48000, 10.0);
    note.erase (note.begin(), note.begin() + 480);
    run (note);
    EXPECT_TRUE (engine.locked);
    EXPECT_NEAR (engine.period, 48000.0 / 110.0, 0.5);
}

// Shifting down, a note's attack would otherwise wait up to one period plus the guard in the ring; the onset
// starts a head aimed so that the attack plays 8.5 ms after it arrived.
TEST (PitchShiftEngine, AttackIsResynchronisedShiftingDown)
{
    for (const int semitones : { -12, -5, -1 })
    {
        PitchShiftEngine engine;
        engine.prepare (48000.0, 1);
        const int grain = engine.grainLength;
        const int expectedDelay = static_cast<int> (48000.0 * 0.0085);
        float o[2];
        int sample = 0;
        auto feed = [&] (float x) {
            const float in[2] = { x, 0.0f };
            engine.processSample (in, semitones, o);
            ++sample;
            return o[0];
        };

        for (const int gap : { 14400, 9011, 12345, 7777 })
        {
            for (int i = 0; i < gap; ++i)
                feed (0.0f);
            const int start = sample;
            int heard = -1;
            for (int i = 0; i < 9600; ++i)
            {
                const double t = i / 48000.0;
                const float x = static_cast<float> (0.6 * std::exp (-t * 20.0) * std::sin (twoPi * 196.0 * t + 0.3));
                if (std::fabs (feed (x)) > 0.05f && heard < 0)
                    heard = sample - 1 - start;
            }
            EXPECT_GE (heard, expectedDelay - grain) << semitones << " gap " << gap;
            EXPECT_LE (heard, expectedDelay + grain / 4) << semitones << " gap " << gap;
        }
    }
}

// A sustained loud input at every interval stays finite and bounded.
TEST (PitchShiftEngine, NoiseStaysBounded)
{
    for (const int semitones : { -12, 12 })
    {
        PitchShiftEngine engine;
        engine.prepare (44100.0, 2);
        LcgNoise noise;
        float peak = 0.0f;
        for (int i = 0; i < 44100 * 3; ++i)
        {
            const float in[2] = { noise.next(), noise.next() };
            float o[2];
            engine.processSample (in, semitones, o);
            peak = std::max ({ peak, std::fabs (o[0]), std::fabs (o[1]) });
            ASSERT_TRUE (std::isfinite (o[0]) && std::isfinite (o[1]));
        }
        EXPECT_LE (peak, 1.0f); // a crossfade of two reads of the same ring can never exceed the input peak
    }
}

// Both forms of the coarse search's sums against the plain sum over the channels and k in that order, for every
// start lag parity and lengths that end inside and between the kernels' groups, mono and stereo. The lags a
// kernel leaves over keep the marker.
TEST (PitchShiftEngine, CoarseSearchKernelsGiveThePlainSumsToTheBit)
{
    using namespace zalmor::dsp::pitch_kernels;
    constexpr int maxLag = 300;
    constexpr int length = maxLag + kCoarseWindow;
    constexpr int half = (length + 2) / 2;
    LcgNoise noise;
    std::vector<double> x[2], even[2], odd[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        x[ch].resize (length);
        for (auto& v : x[ch])
            v = static_cast<double> (noise.next()) * 0.37; // not exact in binary, so every rounding shows
        even[ch].assign (half, 0.0);
        odd[ch].assign (half, 0.0);
        for (int i = 0; 2 * i < length; ++i)
        {
            even[ch][static_cast<size_t> (i)] = x[ch][static_cast<size_t> (2 * i)];
            odd[ch][static_cast<size_t> (i)] = 2 * i + 1 < length ? x[ch][static_cast<size_t> (2 * i + 1)] : 0.0;
        }
    }

    struct Kernel
    {
        const char* name;
        int (*sums) (const CoarseHistory&, int, int, double*) noexcept;
    };
    const Kernel kernels[] = { { "baseline", coarseSumsBaseline }, { "avx2", coarseSumsAvx2 } };
    for (const int channels : { 1, 2 })
        for (const int first : { 8, 9 })
            for (const int n : { 9, 14, 15, 37, 38, 40, 41, 70, 71, 239, 240, 300 })
                for (const auto& kernel : kernels)
                {
                    CoarseHistory history;
                    history.numChannels = channels;
                    for (int ch = 0; ch < channels; ++ch)
                    {
                        history.head[ch] = x[ch].data();
                        history.even[ch] = even[ch].data();
                        history.odd[ch] = odd[ch].data();
                    }
                    std::vector<double> sums (maxLag + 1, 1234.5);
                    const int done = kernel.sums (history, first, n, sums.data());
                    EXPECT_GE (done, first);
                    EXPECT_EQ ((done - first) % 2, 0);
                    EXPECT_GT (done + 6, n) << kernel.name << " stops while a group of four lags still fits";
                    for (int lag = first; lag <= n; lag += 2)
                    {
                        if (lag >= done)
                        {
                            EXPECT_EQ (sums[static_cast<size_t> (lag)], 1234.5) << kernel.name << " lag " << lag;
                            continue;
                        }
                        double plain = 0.0;
                        for (int ch = 0; ch < channels; ++ch)
                            for (int k = 0; k < kCoarseWindow; ++k)
                                plain += x[ch][static_cast<size_t> (k)] * x[ch][static_cast<size_t> (k + lag)];
                        EXPECT_EQ (sums[static_cast<size_t> (lag)], plain)
                            << kernel.name << " channels " << channels << " n " << n << " lag " << lag;
                    }
                }
}

// The whole engine with the baseline and the AVX2 search (where the CPU has it) gives the same samples and
// tracks the same period, at the rates whose decimations differ, mono and stereo, shifting up and down.
TEST (PitchShiftEngine, SearchFormsGiveTheSameSamples)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const int channels : { 1, 2 })
            for (const int semitones : { -5, 7 })
            {
                PitchShiftEngine baseline, wide;
                baseline.setSearchForm (PitchShiftEngine::SearchForm::baseline);
                wide.setSearchForm (PitchShiftEngine::SearchForm::avx2);
                baseline.prepare (fs, channels);
                wide.prepare (fs, channels);
                // A low note, a high one and noise between, so the search finds long and short lags and none.
                const auto low = makePlucks (82.4, fs, static_cast<int> (fs * 0.6), 0.3);
                const auto high = makePlucks (659.3, fs, static_cast<int> (fs * 0.6), 0.2);
                LcgNoise noise;
                int differing = 0;
                bool tracked = false;
                for (int i = 0; i < static_cast<int> (fs * 1.5); ++i)
                {
                    const size_t j = static_cast<size_t> (i % static_cast<int> (fs * 0.6));
                    const float v = i < fs * 0.6 ? low[j] : i < fs * 0.9 ? 0.3f * noise.next() : high[j];
                    const float in[2] = { v, 0.8f * v + 0.05f * noise.next() };
                    float a[2] = {}, b[2] = {};
                    baseline.processSample (in, semitones, a);
                    wide.processSample (in, semitones, b);
                    if (std::memcmp (a, b, sizeof (a)) != 0 || baseline.period != wide.period)
                        ++differing;
                    tracked = tracked || baseline.period != baseline.defaultPeriod;
                }
                EXPECT_EQ (differing, 0) << fs << " Hz, " << channels << " channels, " << semitones;
                EXPECT_TRUE (tracked) << "the search never found a period at " << fs;
            }
}
