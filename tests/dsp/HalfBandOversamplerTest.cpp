// The pedals' vectorised half-band cascade, in its baseline, AVX2 and AVX-512 builds, against
// juce::dsp::Oversampling, which both must reproduce to the bit, and the stop-band of both directions,
// measured.

#include "dsp/Biquad.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/Oversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace zalmor::dsp;

namespace
{
using Form = HalfBandOversampler::Form;

// One parameter set of MatchesJuce. No entry of blocks may exceed maxBlock, since the test's
// buffers and both oversamplers are sized from it.
struct Way
{
    int order, channels, maxBlock;
    std::vector<int> blocks; // cycled through
    Form form;
};

// These strings are compared with getFormName() in the test below, so they must match the names
// HalfBandOversampler reports. Any form other than the two wide ones reads as baseline.
const char* formName (Form form)
{
    return form == Form::avx512 ? "avx512" : form == Form::avx2 ? "avx2" : "baseline";
}

// The wider forms are what this machine (and CI's) runs: a CPU without them fails rather than skips.
void requireForm (Form form)
{
    if (form == Form::avx2)
    {
        // A failed ASSERT only leaves this function. The calling test has to look at
        // HasFatalFailure() itself, or it would go on with a form the CPU cannot run.
        ASSERT_TRUE (HalfBandOversampler::hasAvx2Form()) << "this CPU has no AVX2 and FMA";
    }
    if (form == Form::avx512)
    {
        ASSERT_TRUE (HalfBandOversampler::hasAvx512Form()) << "this CPU has no AVX-512 with VBMI2";
    }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Way.
// Without it a failing case would print the struct as raw bytes.
void PrintTo (const Way& w, std::ostream* os)
{
    *os << "order " << w.order << ", " << w.channels << " channels, " << formName (w.form);
}

class MatchesJuce : public ::testing::TestWithParam<Way>
{
};

// Up, a nonlinearity in between (so the way down sees new material), down: every sample of both ways equal.
TEST_P (MatchesJuce, UpAndDownGiveJucesSamplesExactly)
{
    const Way& w = GetParam();
    requireForm (w.form);
    if (HasFatalFailure())
        return;
    std::unique_ptr<juce::dsp::Oversampling<float>> reference;
    // The reference is set up for two channels even in the mono cases; the block passed to it
    // later carries the actual channel count.
    createOversampler (reference, 2, w.maxBlock, w.order);
    HalfBandOversampler fast;
    fast.prepare (w.order, w.maxBlock, w.form);
    // The comparison loops index both outputs with one factor, so the two must agree before any
    // sample is read.
    ASSERT_EQ (fast.getFactor(), static_cast<int> (reference->getOversamplingFactor()));
    // Makes sure prepare took the requested form. Had it settled on another one, the samples could
    // still match and the requested code would go untested.
    ASSERT_STREQ (fast.getFormName(), formName (w.form));

    // The seed depends on order and channels but not on the form, so the builds draw from the same
    // random sequence for the same layout.
    std::mt19937 gen (static_cast<unsigned> (w.order * 10 + w.channels));
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    // a holds the input and later JUCE's result; b receives the result of the cascade under test.
    juce::AudioBuffer<float> a (2, w.maxBlock), b (2, w.maxBlock);
    int round = 0;
    for (int done = 0; done < 48000; ++round)
    {
        const int n = w.blocks[static_cast<size_t> (round) % w.blocks.size()];
        // Loud noise, then silence long enough for the states to decay into the flushed range.
        const bool quiet = done > 24000;
        // The two channels get different noise at different levels, so mixing them up would show.
        for (int ch = 0; ch < w.channels; ++ch)
            for (int i = 0; i < n; ++i)
                a.setSample (ch, i, quiet ? 0.0f : dist (gen) * (ch == 0 ? 0.9f : 0.4f));
        juce::dsp::AudioBlock<float> block (a.getArrayOfWritePointers(), static_cast<size_t> (w.channels), static_cast<size_t> (n));
        // The returned block refers to the reference's own buffer. What is written through it
        // below is what processSamplesDown then reads.
        auto upsampled = reference->processSamplesUp (block);
        // Must run before processSamplesDown, which writes JUCE's result over the input in a.
        fast.up (a.getArrayOfReadPointers(), w.channels, n);
        const int nOs = n * fast.getFactor();
        for (int ch = 0; ch < w.channels; ++ch)
        {
            float* r = upsampled.getChannelPointer (static_cast<size_t> (ch));
            float* f = fast.channel (ch);
            for (int i = 0; i < nOs; ++i)
            {
                ASSERT_EQ (f[i], r[i]) << "up, channel " << ch << ", sample " << i << " of block " << round;
                // Both sides take the value computed from r, so the way down starts from identical
                // material and a difference there belongs to the way down alone.
                r[i] = f[i] = std::tanh (3.0f * r[i]);
            }
        }
        // block still refers to a, so this replaces the input with the downsampled signal that the
        // next loop compares against.
        reference->processSamplesDown (block);
        fast.down (b.getArrayOfWritePointers(), w.channels, n);
        for (int ch = 0; ch < w.channels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (b.getSample (ch, i), a.getSample (ch, i)) << "down, channel " << ch << ", sample " << i
                                                                      << " of block " << round;
        done += n;
    }

    // After reset both start from silence again.
    reference->reset();
    fast.reset();
    // A single impulse makes any leftover state visible. The length of 64 fits the smallest
    // maxBlock in the table.
    for (int i = 0; i < 64; ++i)
        a.setSample (0, i, i == 3 ? 1.0f : 0.0f);
    juce::dsp::AudioBlock<float> block (a.getArrayOfWritePointers(), 1, 64);
    auto upsampled = reference->processSamplesUp (block);
    fast.up (a.getArrayOfReadPointers(), 1, 64);
    for (int i = 0; i < 64 * fast.getFactor(); ++i)
        ASSERT_EQ (fast.channel (0)[i], upsampled.getChannelPointer (0)[i]) << "after reset, sample " << i;
}

// The block lists mix full blocks with odd lengths and very short ones, down to a single sample,
// so that the vectorised loops have to handle remainders and carry their states across uneven
// boundaries.
INSTANTIATE_TEST_SUITE_P (Cascades, MatchesJuce,
                          ::testing::Values (Way { 2, 2, 512, { 512 }, Form::baseline },
                                             Way { 3, 2, 512, { 512, 37, 1, 200 }, Form::baseline },
                                             Way { 2, 1, 256, { 100, 256 }, Form::baseline },
                                             Way { 3, 1, 512, { 512 }, Form::baseline },
                                             Way { 1, 2, 64, { 64, 3 }, Form::baseline },
                                             Way { 4, 2, 128, { 128, 5 }, Form::baseline },
                                             Way { 2, 2, 512, { 512, 7 }, Form::avx2 },
                                             Way { 3, 2, 512, { 512, 37, 1, 200 }, Form::avx2 },
                                             Way { 2, 1, 256, { 100, 256, 2 }, Form::avx2 },
                                             Way { 3, 1, 512, { 131, 512 }, Form::avx2 },
                                             Way { 2, 2, 512, { 512, 7 }, Form::avx512 },
                                             Way { 3, 2, 512, { 512, 37, 1, 200 }, Form::avx512 },
                                             Way { 2, 1, 256, { 100, 256, 2 }, Form::avx512 },
                                             Way { 3, 1, 512, { 131, 512 }, Form::avx512 }),
                          [] (const auto& testInfo)
                          {
                              // GoogleTest needs names that are unique within the suite and made
                              // of letters, digits and underscores, such as Order3Channels2Avx2.
                              // Two rows that differ only in maxBlock or blocks would get the same
                              // name.
                              return "Order" + std::to_string (testInfo.param.order) + "Channels"
                                     + std::to_string (testInfo.param.channels)
                                     + (testInfo.param.form == Form::avx512 ? "Avx512"
                                        : testInfo.param.form == Form::avx2 ? "Avx2" : "Baseline");
                          });

// The way down with the frame's limiter (and blend) taken in its loop gives the samples of doing that to the
// block in place first and then going down, for the fused cascades and the stage-by-stage ones, in both builds.
TEST (HalfBandOversampler, FinishInTheWayDownGivesTheSamplesOfFinishingFirst)
{
    using Finish = HalfBandOversampler::Finish;
    // Both wide forms are required up front because the loops below run all three builds within
    // one test.
    requireForm (Form::avx2);
    requireForm (Form::avx512);
    if (HasFatalFailure())
        return;
    constexpr float mix = 0.66f;
    for (const Form form : { Form::baseline, Form::avx2, Form::avx512 })
        for (const Finish finish : { Finish::softLimit, Finish::softLimitAndBlend })
            for (const int order : { 1, 2, 3, 4 })
                for (const int channels : { 1, 2 })
                {
                    // Two instances with the same setup and the same input: one has its
                    // oversampled block finished here by hand, the other gets the raw block and
                    // finishes it inside down.
                    HalfBandOversampler finishedFirst, finishedInside;
                    finishedFirst.prepare (order, 128, form);
                    finishedInside.prepare (order, 128, form);
                    std::mt19937 gen (static_cast<unsigned> (order * 3 + channels));
                    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
                    // dry is held at the oversampled rate, so it needs 128 samples times 16, the
                    // factor at order 4.
                    juce::AudioBuffer<float> in (2, 128), a (2, 128), b (2, 128), dry (2, 128 * 16);
                    // The states carry over from block to block, so a slip in a short block would
                    // also disturb the ones after it.
                    for (const int n : { 128, 37, 1, 128, 5, 96 })
                    {
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < n; ++i)
                                in.setSample (ch, i, dist (gen) * 0.9f);
                        finishedFirst.up (in.getArrayOfReadPointers(), channels, n);
                        finishedInside.up (in.getArrayOfReadPointers(), channels, n);
                        for (int ch = 0; ch < channels; ++ch)
                            for (int i = 0; i < n * finishedFirst.getFactor(); ++i)
                            {
                                // Driven hard, so the limiter bends most samples.
                                const float u = 4.0f * finishedFirst.channel (ch)[i];
                                // The dry signal is the upsampled one before the drive of 4, and
                                // has to be saved before channel (ch)[i] is overwritten below.
                                dry.setSample (ch, i, finishedFirst.channel (ch)[i]);
                                // This instance gets the driven but unlimited sample; limiting it
                                // is left to down.
                                finishedInside.channel (ch)[i] = u;
                                const float u2 = u * u;
                                // This is u / (1 + u^4)^(1/4): an input of 1 gives about 0.841 and
                                // an input of 2 about 0.985. The results are compared exactly, so
                                // another way of writing it, such as with std::pow, could differ
                                // in the last bit and fail.
                                const float limited = u / std::sqrt (std::sqrt (u2 * u2 + 1.0f));
                                finishedFirst.channel (ch)[i] = finish == Finish::softLimit
                                                                    ? limited
                                                                    : mix * limited + (1.0f - mix) * dry.getSample (ch, i);
                            }
                        finishedFirst.down (a.getArrayOfWritePointers(), channels, n);
                        // The dry pointers and mix are passed for plain softLimit too. The
                        // expected samples do not use them in that case, so they must have no
                        // influence on the result.
                        finishedInside.down (b.getArrayOfWritePointers(), channels, n, finish, dry.getArrayOfReadPointers(), mix);
                        for (int ch = 0; ch < channels; ++ch)
                            for (int i = 0; i < n; ++i)
                                ASSERT_EQ (b.getSample (ch, i), a.getSample (ch, i))
                                    << finishedInside.getFormName() << (finish == Finish::softLimit ? ", limit" : ", blend")
                                    << ", order " << order << ", " << channels << " channels, channel " << ch
                                    << ", sample " << i << " of a block of " << n;
                    }
                }
}

// A section run on the way up gives the samples and the states of running it over the input first: for the
// fused cascades and the stage-by-stage ones, in every build, mono and stereo, blocks of odd lengths, and a
// section quick enough that its states fall through the flush threshold in the silence after the noise.
TEST (HalfBandOversampler, PreFilterOnTheWayUpGivesTheSamplesOfFilteringFirst)
{
    requireForm (Form::avx2);
    requireForm (Form::avx512);
    if (HasFatalFailure())
        return;
    struct Section
    {
        float freq, q;
    };
    // The 15 Hz section hardly decays during the test and checks long-lived states; the 9000 Hz
    // one dies away within a short stretch of the silence.
    for (const Form form : { Form::baseline, Form::avx2, Form::avx512 })
        for (const Section section : { Section { 15.0f, 0.707f }, Section { 9000.0f, 0.6f } })
            for (const int order : { 1, 2, 3, 4 })
                for (const int channels : { 1, 2 })
                {
                    HalfBandOversampler filteredFirst, filteredInside;
                    filteredFirst.prepare (order, 128, form);
                    filteredInside.prepare (order, 128, form);
                    Biquad first[2], inside[2];
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        // The second channel's corner is 1.3 times the first's, for example 11700
                        // Hz beside 9000 Hz, so using one channel's coefficients for both would
                        // fail.
                        makeHighPassBiquad (first[ch], 48000.0f, section.freq * (ch == 0 ? 1.0f : 1.3f), section.q);
                        // Copies coefficients and states together, so both sets of sections start
                        // out equal.
                        inside[ch] = first[ch];
                    }
                    std::mt19937 gen (static_cast<unsigned> (order * 5 + channels));
                    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
                    juce::AudioBuffer<float> in (2, 128), filtered (2, 128);
                    int done = 0;
                    // Noise in blocks of many lengths, then silence in short blocks, so that the states are
                    // compared often while they decay through the flush threshold.
                    for (int round = 0; done < 2400; ++round)
                    {
                        // The seven lengths add up to 392, so the noise ends at sample 1563, the
                        // first block boundary past 1500. From there blocks of 3 run up to 2400.
                        const int n = done < 1500 ? std::vector<int> { 128, 31, 1, 97, 2, 128, 5 }[static_cast<size_t> (round % 7)] : 3;
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < n; ++i)
                            {
                                in.setSample (ch, i, done < 1500 ? dist (gen) : 0.0f);
                                // Filters at the host rate, one sample at a time, ahead of the
                                // oversampler; this is the result the built-in section must
                                // reproduce.
                                filtered.setSample (ch, i, first[ch].process (in.getSample (ch, i)));
                            }
                        // Has to come after the fill loop, which uses done to choose between noise
                        // and silence for this block.
                        done += n;
                        filteredFirst.up (filtered.getArrayOfReadPointers(), channels, n);
                        // Gets the unfiltered input and the sections themselves, whose states it
                        // advances. They are compared after every block below.
                        filteredInside.up (in.getArrayOfReadPointers(), channels, n, inside);
                        for (int ch = 0; ch < channels; ++ch)
                        {
                            for (int i = 0; i < n * filteredFirst.getFactor(); ++i)
                                ASSERT_EQ (filteredInside.channel (ch)[i], filteredFirst.channel (ch)[i])
                                    << filteredInside.getFormName() << ", section at " << section.freq << " Hz, order "
                                    << order << ", " << channels << " channels, channel " << ch << ", sample " << i
                                    << " of round " << round;
                            // Equal output alone would not show a state that was flushed or stored
                            // differently, so the states must match exactly as well.
                            ASSERT_EQ (inside[ch].s1, first[ch].s1) << "round " << round << ", channel " << ch;
                            ASSERT_EQ (inside[ch].s2, first[ch].s2) << "round " << round << ", channel " << ch;
                        }
                    }
                    // Guards the test itself: if the quick section had not reached zero, the flush
                    // would never have been exercised. The slow one cannot decay that far in 837
                    // samples of silence, so it is left out.
                    if (section.freq > 1000.0f)
                    {
                        EXPECT_EQ (first[0].s1, 0.0f) << "the quick section's states were flushed to zero";
                    }
                }
}

// Level (dB) of the component at freq in x (sampled at rate) relative to a full-scale sine.
double levelDb (const std::vector<float>& x, double freq, double rate)
{
    // Correlates x with a cosine and a sine at freq under a Hann window. The window lowers the
    // leakage from strong components elsewhere, which could otherwise hide a weak image beside the
    // 15 kHz tone.
    double re = 0.0, im = 0.0, window = 0.0;
    const size_t N = x.size();
    for (size_t i = 0; i < N; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (6.283185307179586 * static_cast<double> (i) / static_cast<double> (N));
        const double phase = 6.283185307179586 * freq * static_cast<double> (i) / rate;
        re += w * x[i] * std::cos (phase);
        im += w * x[i] * std::sin (phase);
        window += w;
    }
    // A sine of amplitude 1 correlates to half the window's sum, so the factor 2 brings it to 0
    // dB. The floor of 1.0e-15 keeps log10 away from zero and limits the result to -300 dB.
    return 20.0 * std::log10 (std::max (2.0 * std::sqrt (re * re + im * im) / window, 1.0e-15));
}

// The images a 15 kHz tone leaves when upsampled from 48 kHz, and what a tone above the host band
// folds back to when downsampled: both far down, and the cascade exactly as good as JUCE's.
TEST (HalfBandOversampler, StopBandOfBothWaysIsMeasuredAndAsDeepAsJuces)
{
    constexpr double rate = 48000.0;
    for (int order : { 2, 3 })
    {
        std::unique_ptr<juce::dsp::Oversampling<float>> reference;
        createOversampler (reference, 2, 4096, order);
        HalfBandOversampler fast;
        // No form is named here, so this measures whatever prepare chooses by default.
        fast.prepare (order, 4096);
        const int factor = fast.getFactor();
        const double fsOs = rate * factor;

        // 15000 Hz over 4096 samples at 48 kHz is exactly 1280 periods, so the second pass
        // continues the first without a jump.
        std::vector<float> tone (4096);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float> (std::sin (6.283185307179586 * 15000.0 * static_cast<double> (i) / rate));
        // Twice through, so the measured block starts with the filters settled.
        std::vector<float> upFast, upJuce;
        for (int pass = 0; pass < 2; ++pass)
        {
            // processSamplesDown writes into the block it is given, so each pass works on a copy
            // and the tone stays intact.
            std::vector<float> copy = tone;
            float* ptr[1] = { copy.data() };
            juce::dsp::AudioBlock<float> block (ptr, 1, copy.size());
            auto r = reference->processSamplesUp (block);
            const float* in[1] = { tone.data() };
            fast.up (in, 1, static_cast<int> (tone.size()));
            // The samples are copied out at once, because the block refers to a buffer that the
            // reference uses again on the next pass.
            upJuce.assign (r.getChannelPointer (0), r.getChannelPointer (0) + tone.size() * static_cast<size_t> (factor));
            upFast.assign (fast.channel (0), fast.channel (0) + tone.size() * static_cast<size_t> (factor));
            // Keep the way down in step (its result is not used here).
            reference->processSamplesDown (block);
            float* out[1] = { copy.data() };
            fast.down (out, 1, static_cast<int> (tone.size()));
        }
        const double image = 48000.0 - 15000.0; // the first image, 33 kHz
        // Taking the level relative to the 15 kHz tone cancels any passband gain, leaving only how
        // far the image is suppressed.
        const double fastImage = levelDb (upFast, image, fsOs) - levelDb (upFast, 15000.0, fsOs);
        const double juceImage = levelDb (upJuce, image, fsOs) - levelDb (upJuce, 15000.0, fsOs);
        EXPECT_LT (fastImage, -70.0) << "order " << order;
        EXPECT_LE (fastImage, juceImage + 0.01) << "order " << order;

        // 33 kHz in the oversampled domain folds to 15 kHz at 48 kHz.
        reference->reset();
        // Clears what the first measurement left in the filters, so its tone cannot leak into this
        // one.
        fast.reset();
        // The 33 kHz tone is made directly at the oversampled rate. It has 2816 whole periods in
        // the buffer for either order, so it too repeats without a jump.
        std::vector<float> high (4096 * static_cast<size_t> (factor));
        for (size_t i = 0; i < high.size(); ++i)
            high[i] = static_cast<float> (std::sin (6.283185307179586 * image * static_cast<double> (i) / fsOs));
        std::vector<float> downFast (4096), downJuce (4096);
        for (int pass = 0; pass < 2; ++pass)
        {
            std::vector<float> silence (4096, 0.0f);
            float* ptr[1] = { silence.data() };
            juce::dsp::AudioBlock<float> block (ptr, 1, silence.size());
            // Called to get hold of the oversampled block, whose content is then replaced by the
            // 33 kHz tone. Only the way down is measured here.
            auto r = reference->processSamplesUp (block);
            std::copy (high.begin(), high.end(), r.getChannelPointer (0));
            reference->processSamplesDown (block);
            downJuce.assign (silence.begin(), silence.end());
            const float* in[1] = { silence.data() };
            // What goes in does not matter for the result, since the next line overwrites the
            // oversampled samples before down reads them.
            fast.up (in, 1, 4096);
            std::copy (high.begin(), high.end(), fast.channel (0));
            float* out[1] = { downFast.data() };
            fast.down (out, 1, 4096);
        }
        // The tone went in at amplitude 1, so the level at 15 kHz, where 48 - 33 kHz lands, is
        // directly the suppression of the alias.
        const double fastAlias = levelDb (downFast, 15000.0, rate);
        const double juceAlias = levelDb (downJuce, 15000.0, rate);
        EXPECT_LT (fastAlias, -60.0) << "order " << order;
        EXPECT_LE (fastAlias, juceAlias + 0.01) << "order " << order;
        // Prints the measured depths on passing runs too, where the assertions would show only
        // that the limits were met.
        std::printf ("order %d: image of 15 kHz at 33 kHz %.1f dB (JUCE %.1f dB); 33 kHz folded to 15 kHz %.1f dB (JUCE %.1f dB)\n",
                     order, fastImage, juceImage, fastAlias, juceAlias);
    }
}
} // namespace
