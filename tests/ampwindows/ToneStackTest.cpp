// The tone stack's filters, the fixed voicing and the loudness compensation.
#include "processor/ToneStack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using zalmor::ToneStack;

// The tests fill this by position, so the order of the fields matters: { 0, 0, 0, 1.0f } sets
// tight alone. Depth is the one control whose neutral value is not 0, so lists that stop early
// leave it at 0.5.
struct Controls
{
    float low = 0, mid = 0, high = 0, tight = 0, tame = 0, presence = 0, depth = 0.5f;
};

double db (double magnitude) { return 20.0 * std::log10 (magnitude); }

class ToneStackTest : public ::testing::Test
{
protected:
    ToneStack tone;

    // Prepares before updating, so each call starts from fresh filters; a test that must keep the
    // filter states calls update on its own.
    void apply (const Controls& c, double rate = 48000.0)
    {
        tone.prepare (rate);
        tone.update (c.low, c.mid, c.high, c.tight, c.tame, c.presence, c.depth, rate);
    }

    // Evaluates the response from the coefficients without running audio. The rate has to be the
    // one given to apply, or the frequency lands in the wrong place on the curve.
    double magnitude (ToneStack::Part part, double f, double rate = 48000.0) const
    {
        return tone.getCoefficients (part).getMagnitudeForFrequency (f, rate);
    }
};

TEST_F (ToneStackTest, DefaultControlsAreTransparentWithoutCompensation)
{
    apply ({});
    for (double f : { 30.0, 190.0, 630.0, 850.0, 2500.0, 5000.0, 15000.0 })
        for (auto part : { ToneStack::low, ToneStack::mid, ToneStack::high, ToneStack::presence, ToneStack::tight, ToneStack::tame })
            EXPECT_NEAR (magnitude (part, f), 1.0, 1e-5) << part << " at " << f;
    EXPECT_FLOAT_EQ (tone.getCompensation (true), 1.0f);
    EXPECT_FLOAT_EQ (tone.getCompensation (false), 1.0f);
}

TEST_F (ToneStackTest, EachControlShapesItsBand)
{
    // Low, mid and high act with half their dial value in dB, while presence is uneven: +12 gives
    // 10 dB but -12 gives -6 dB. Depth moves the mids from -3 to +3 dB only while the mid control
    // is 0; at 0.01 the result is 0.005 dB, not 3.005. The shelves are measured far out, where
    // they have nearly levelled off, hence their wider tolerance. A second-order pass filter has a
    // gain equal to its Q at the cutoff, so 0.7 there is -3.1 dB.
    const struct
    {
        const char* label;
        Controls controls;
        ToneStack::Part part;
        double frequency, expectedDb, toleranceDb;
    } cases[] = {
        { "low +12 gives a +6 dB shelf", { 12.0f }, ToneStack::low, 20.0, 6.0, 0.3 },
        { "high -12 gives a -6 dB shelf", { 0, 0, -12.0f }, ToneStack::high, 16000.0, -6.0, 0.3 },
        { "depth alone lifts the mids by 3 dB", { 0, 0, 0, 0, 0, 0, 1.0f }, ToneStack::mid, 630.0, 3.0, 0.01 },
        { "depth cuts them at 0", { 0, 0, 0, 0, 0, 0, 0.0f }, ToneStack::mid, 630.0, -3.0, 0.01 },
        { "a set mid control ends the depth lift", { 0, 0.01f, 0, 0, 0, 0, 1.0f }, ToneStack::mid, 630.0, 0.005, 0.001 },
        { "presence +12 is +10 dB at 5 kHz", { 0, 0, 0, 0, 0, 12.0f }, ToneStack::presence, 5000.0, 10.0, 0.01 },
        { "presence -12 is -6 dB", { 0, 0, 0, 0, 0, -12.0f }, ToneStack::presence, 5000.0, -6.0, 0.01 },
        { "tight 1 is a 300 Hz high-pass", { 0, 0, 0, 1.0f }, ToneStack::tight, 300.0, db (0.7), 0.05 },
        { "tame 1 is a 2500 Hz low-pass", { 0, 0, 0, 0, 1.0f }, ToneStack::tame, 2500.0, db (0.7), 0.05 },
        { "tame at 0.0001 does nothing", { 0, 0, 0, 0, 0.0001f }, ToneStack::tame, 15000.0, 0.0, 1e-6 },
    };
    for (const auto& c : cases)
    {
        apply (c.controls);
        EXPECT_NEAR (db (magnitude (c.part, c.frequency)), c.expectedDb, c.toleranceDb) << c.label;
    }

    // Well past the cutoff these filters fall with the square of the distance. 30 Hz is a tenth of
    // 300 Hz, which leaves about 0.01, and 15000 Hz is six times 2500 Hz, which leaves at most
    // about 0.03.
    apply ({ 0, 0, 0, 1.0f });
    EXPECT_LT (magnitude (ToneStack::tight, 30.0), 0.02);
    apply ({ 0, 0, 0, 0, 1.0f });
    EXPECT_LT (magnitude (ToneStack::tame, 15000.0), 0.05);
}

TEST_F (ToneStackTest, DepthNarrowsTheMidBand)
{
    // Q 1.02 at depth 1 against Q 0.17 at depth 0.5: an octave away the narrow peak has fallen further.
    apply ({ 0, 6.0f, 0, 0, 0, 0, 1.0f });
    // Both settings peak at 3 dB at 630 Hz, half of the 6 on the control, because a set mid
    // control keeps depth from adding its lift. What differs at 1260 Hz therefore comes from the
    // width alone.
    const double narrow = db (magnitude (ToneStack::mid, 1260.0));
    apply ({ 0, 6.0f, 0, 0, 0, 0, 0.5f });
    const double wide = db (magnitude (ToneStack::mid, 1260.0));
    EXPECT_LT (narrow, 2.0);
    EXPECT_GT (wide, 2.5);
}

TEST_F (ToneStackTest, CompensationTakesBackPartOfTheWeightedLevelChange)
{
    apply ({ 12.0f });
    // The result is a linear gain, so a boosted tone gives less than 1 and a cut one, as further
    // down, more than 1. The argument says whether a cabinet is on.
    const float boostedOn = tone.getCompensation (true), boostedOff = tone.getCompensation (false);
    EXPECT_LT (boostedOn, 1.0f);
    EXPECT_LT (boostedOff, 1.0f);
    // The low end counts for more once a cabinet is on.
    EXPECT_LT (boostedOn, boostedOff);

    apply ({ -12.0f, -12.0f, -12.0f, 0, 0, -12.0f });
    EXPECT_GT (tone.getCompensation (true), 1.0f);
    EXPECT_GT (tone.getCompensation (false), 1.0f);

    // Tight and tame are not part of it.
    apply ({ 0, 0, 0, 1.0f, 1.0f });
    EXPECT_FLOAT_EQ (tone.getCompensation (true), 1.0f);
}

// At 22050 Hz the two limits are 10804.5 Hz and 9922.5 Hz, so neither 5000 nor 9706.9 Hz may be
// moved. A limit applied too early would shift the presence peak or lower the voicing's 5 dB at
// its centre.
TEST_F (ToneStackTest, FrequenciesStayBelowNyquistAtLowRates)
{
    apply ({ 0, 0, 0, 0, 0, 12.0f }, 22050.0);
    // Presence stays at 5 kHz (below 0.49 fs); voicing 6 stays at its 9706.9 Hz, below 0.45 fs.
    double best = 0.0, bestF = 0.0;
    // Searches for the peak instead of reading the gain at 5000 Hz alone, which could look right
    // for a shifted filter. The step of 10 Hz fits within the tolerance of 20.
    for (double f = 3000.0; f < 8000.0; f += 10.0)
        if (magnitude (ToneStack::presence, f, 22050.0) > best)
        {
            best = magnitude (ToneStack::presence, f, 22050.0);
            bestF = f;
        }
    EXPECT_NEAR (bestF, 5000.0, 20.0);
    // Voicing filters are numbered from 0, so index 5 is the sixth.
    EXPECT_NEAR (db (tone.getVoicingCoefficients (5).getMagnitudeForFrequency (9706.9, 22050.0)), 5.0, 0.01);
}

TEST_F (ToneStackTest, ProcessingIsTheVoicingThenTheToneFiltersWithTinyStatesFlushed)
{
    apply ({});
    // The voicing peaks leave DC untouched once settled.
    std::vector<float> dc (48000, 0.5f);
    // One second of a constant input leaves time to settle, and only the last sample is compared.
    tone.processChannel (0, dc.data(), (int) dc.size());
    EXPECT_NEAR (dc.back(), 0.5f, 2e-3f);

    // Silence after an impulse ends in exact zeros within a quarter second, not in ever smaller values.
    std::vector<float> chunk64 (64, 0.0f);
    chunk64[0] = 1.0f;
    // 187 blocks of 64 make 11968 samples, just under a quarter second. Channel 1 is used because
    // channel 0 still holds the states of the constant signal.
    for (int k = 0; k < 12000 / 64; ++k)
    {
        tone.processChannel (1, chunk64.data(), 64);
        if (k == 0)
        {
            // Shows that the impulse does ring past the first block. Without this the zeros at the
            // end could come from a filter that passes nothing on.
            EXPECT_NE (chunk64[63], 0.0f);
        }
        // Processing works in place, so the output has to be cleared or it would be fed back in as
        // the next input.
        std::fill (chunk64.begin(), chunk64.end(), 0.0f);
    }
    tone.processChannel (1, chunk64.data(), 64);
    for (float x : chunk64)
        EXPECT_EQ (x, 0.0f);

    // The compensation ramps from its last value to the new target.
    apply ({ 12.0f });
    juce::AudioBuffer<float> chunk (1, 100);
    juce::FloatVectorOperations::fill (chunk.getWritePointer (0), 1.0f, 100);
    // The ramp covers the whole block of 100 samples. It starts at 1, the gain before this call,
    // and is halfway to the target at sample 50; the target itself is not reached within the
    // block.
    tone.applyCompensation (chunk, 1, true);
    EXPECT_NEAR (chunk.getSample (0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR (chunk.getSample (0, 50), 1.0f + 0.5f * (tone.getCompensation (true) - 1.0f), 1e-6f);
}
} // namespace

namespace
{
// A control the host left non-finite must neither make the output non-finite nor leave poisoned
// filter states behind once it is sane again.
TEST_F (ToneStackTest, NonFiniteControlsNeverPoisonTheFilters)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Pointers to members let one loop poison each field in turn while the others stay at their
    // defaults. Seven fields with three values each give 21 cases, and the name tells a failing
    // one apart.
    const struct
    {
        const char* name;
        float Controls::*field;
    } controls[] = { { "low", &Controls::low },     { "mid", &Controls::mid },   { "high", &Controls::high },
                     { "tight", &Controls::tight }, { "tame", &Controls::tame }, { "presence", &Controls::presence },
                     { "depth", &Controls::depth } };

    std::vector<float> samples (512);
    const auto run = [&]
    {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
        // The second channel is fed what the first one left in the buffer, so a non-finite sample
        // from either shows up in the check at the end.
        for (int channel = 0; channel < 2; ++channel)
            tone.processChannel (channel, samples.data(), static_cast<int> (samples.size()));
        juce::AudioBuffer<float> chunk (2, 512);
        chunk.clear();
        tone.applyCompensation (chunk, 2, true);
        return std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); })
               && std::isfinite (tone.getCompensation (true)) && std::isfinite (tone.getCompensation (false));
    };

    for (const auto& control : controls)
        for (float poison : { nan, inf, -inf })
        {
            Controls c;
            c.*control.field = poison;
            // Starts each case from a neutral, prepared stack, so one poisoned control cannot
            // affect the next.
            apply ({});
            tone.update (c.low, c.mid, c.high, c.tight, c.tame, c.presence, c.depth, 48000.0);
            EXPECT_TRUE (run()) << control.name << " " << poison;
            const Controls sane;
            // There is no prepare before this update, so the filters carry on with the states that
            // the poisoned pass left. Calling apply here would hide a state that had gone bad.
            tone.update (sane.low, sane.mid, sane.high, sane.tight, sane.tame, sane.presence, sane.depth, 48000.0);
            EXPECT_TRUE (run()) << control.name << " " << poison << " after";
        }
}
} // namespace

namespace
{
// The twelve sections written out one sample and one section at a time, the states flushed at the end of
// each block as JUCE's filter does: what the block forms must give to the bit, on one channel or on both,
// whatever the block length.
class PlainCascade
{
public:
    // The sections point into the tone stack's own coefficients, so a cascade fits only the
    // settings it was built under and must be rebuilt after an update.
    explicit PlainCascade (const ToneStack& tone)
    {
        for (int v = 0; v < ToneStack::numVoicingFilters; ++v)
            sections.push_back (tone.getVoicingCoefficients (v).getRawCoefficients());
        // The order has to match the tone stack's: in exact arithmetic a different one would give
        // the same response, but here the rounding, and so the last bits, would differ.
        for (auto part : { ToneStack::tight, ToneStack::low, ToneStack::mid, ToneStack::presence, ToneStack::high,
                           ToneStack::tame })
            sections.push_back (tone.getCoefficients (part).getRawCoefficients());
        states.assign (sections.size(), { 0.0f, 0.0f });
    }

    void process (float* x, int n)
    {
        for (int i = 0; i < n; ++i)
            for (size_t k = 0; k < sections.size(); ++k)
            {
                const float* c = sections[k];
                // A transposed direct form II section: c[0] to c[2] weight the input and c[3] and
                // c[4] the fed-back output. The first state takes in the old second one, so it
                // must be updated first, and y becomes the input of the next section.
                const float y = (c[0] * x[i]) + states[k][0];
                states[k][0] = (c[1] * x[i]) - (c[3] * y) + states[k][1];
                states[k][1] = (c[2] * x[i]) - (c[4] * y);
                x[i] = y;
            }
        // Flushing once per block makes the result depend on where blocks end, so a comparison
        // must cut both signals at the same places.
        for (auto& s : states)
            for (float& v : s)
                juce::dsp::util::snapToZero (v);
    }

private:
    std::vector<const float*> sections;
    std::vector<std::array<float, 2>> states;
};
} // namespace

TEST_F (ToneStackTest, BlockFormsGiveThePlainCascadesSamplesOnOneChannelAndOnBoth)
{
    const struct
    {
        Controls controls;
        double rate;
    } settings[] = { { {}, 48000.0 },
                     { { 9.0f, -7.5f, 4.0f, 0.6f, 0.3f, 10.0f, 0.2f }, 44100.0 },
                     { { -12.0f, 12.0f, -12.0f, 1.0f, 1.0f, -12.0f, 1.0f }, 96000.0 } };
    // Blocks shorter and longer than the cascade, and one of each length in turn.
    const int lengths[] = { 1, 2, 5, 11, 12, 13, 31, 64, 139, 1024, 7, 1, 3 };
    for (const auto& setting : settings)
    {
        apply (setting.controls, setting.rate);
        // Built after apply, so that they read the new coefficients. Their states start at zero,
        // like those of the freshly prepared tone stack.
        PlainCascade left (tone), right (tone);
        // A fixed seed gives the same samples on every run and for each setting.
        juce::Random random (17);
        for (const int n : lengths)
        {
            std::vector<float> a (static_cast<size_t> (n)), b (a.size());
            for (int i = 0; i < n; ++i)
            {
                a[static_cast<size_t> (i)] = random.nextFloat() * 2.0f - 1.0f;
                b[static_cast<size_t> (i)] = random.nextFloat() * 2.0f - 1.0f;
            }
            // The right channel's tail runs through silence for part of the blocks, into the flush.
            if (n == 1024)
                std::fill (b.begin() + 16, b.end(), 0.0f);
            // Copied before anything is processed, because both sides overwrite their input.
            std::vector<float> expectedA = a, expectedB = b;
            left.process (expectedA.data(), n);
            right.process (expectedB.data(), n);
            // Even lengths take the stereo form and odd ones the single-channel form, on the same
            // filter states. The stereo block of 1024 is followed by a block of 7 on each channel,
            // so the states one form leaves must suit the other exactly.
            if (n % 2 == 0)
                tone.processStereo (a.data(), b.data(), n);
            else
            {
                tone.processChannel (0, a.data(), n);
                tone.processChannel (1, b.data(), n);
            }
            for (int i = 0; i < n; ++i)
            {
                // Compared for equality, without a tolerance. The first mismatch ends the test,
                // since a wrong state would carry on into the samples and blocks after it.
                ASSERT_EQ (a[static_cast<size_t> (i)], expectedA[static_cast<size_t> (i)]) << "n " << n << " left " << i;
                ASSERT_EQ (b[static_cast<size_t> (i)], expectedB[static_cast<size_t> (i)]) << "n " << n << " right " << i;
            }
        }
    }
}
