// The cabinet's convolution engine against a direct convolution in double precision: calls of any length
// up to the prepared block (single samples and odd lengths too), mono and stereo responses, responses
// shorter than a block and long ones on wide partitions; a response at another rate against JUCE's own
// convolution; and a reset that leaves no trace of what was heard.
#include "dsp/ConvolutionEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using zalmor::dsp::ConvolutionEngine;

// Values lie between -level and level. The same seed gives the same noise, and one generator fills
// the channels in turn, so they differ and a mix-up between them shows.
juce::AudioBuffer<float> noise (int channels, int samples, int seed, float level = 0.5f)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

// A decaying response with an uneven start, like a cabinet's.
juce::AudioBuffer<float> responseLike (int channels, int taps, int seed)
{
    // The envelope falls from 1 at the first tap to about 0.02 (e to the power -4) at the last,
    // whatever the length.
    auto h = noise (channels, taps, seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < taps; ++i)
            h.setSample (c, i, h.getSample (c, i) * std::exp (-4.0f * static_cast<float> (i) / static_cast<float> (taps)));
    return h;
}

// The reference: a plain double sum for each output sample. Input before the start counts as
// silence, so sample 0 is h[0] * x[0] alone, and the tail beyond the input's length is dropped,
// just as in-place processing drops it.
std::vector<double> directConvolution (const float* h, int taps, const float* x, int samples)
{
    std::vector<double> y (static_cast<size_t> (samples), 0.0);
    for (int n = 0; n < samples; ++n)
    {
        double sum = 0.0;
        for (int k = 0; k < taps && k <= n; ++k)
            sum += static_cast<double> (h[k]) * static_cast<double> (x[n - k]);
        y[static_cast<size_t> (n)] = sum;
    }
    return y;
}

// Runs the engine over the input in place, with call lengths taken in turn from `calls`.
void processInCalls (ConvolutionEngine& engine, juce::AudioBuffer<float>& audio, const std::vector<int>& calls)
{
    size_t next = 0;
    for (int start = 0; start < audio.getNumSamples();)
    {
        // The last call is cut to what is left: 6000 samples in calls of 128 end with one of 112.
        // The list must not be empty and its lengths must be positive, or the loop could not
        // advance.
        const int length = std::min (calls[next++ % calls.size()], audio.getNumSamples() - start);
        // With mono audio both pointers lead to the same channel while the count passed is 1. Only
        // two pointers exist, so this helper serves at most two channels.
        float* channels[2] = { audio.getWritePointer (0, start), audio.getWritePointer (audio.getNumChannels() - 1, start) };
        engine.process (channels, audio.getNumChannels(), length);
        start += length;
    }
}

// Largest difference relative to the reference's peak.
double deviation (const float* got, const std::vector<double>& expected)
{
    // The peak is taken over the whole reference, so an error in a quiet passage is measured
    // against the loudest sample. The reference must not be silent, since its peak is the divisor.
    double peak = 0.0, worst = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        peak = std::max (peak, std::abs (expected[i]));
        worst = std::max (worst, std::abs (static_cast<double> (got[i]) - expected[i]));
    }
    return worst / peak;
}

// One row of the comparison. The call lengths repeat until the samples run out, and none may
// exceed maximumBlock, which is what the engine is prepared for.
struct Case
{
    const char* what;
    int responseChannels, taps, maximumBlock;
    std::vector<int> calls;
    int samples;
};

TEST (ConvolutionEngine, EqualsTheDirectConvolutionAtAnyCallLength)
{
    // Calls of 7 do not divide a block of 64, so they straddle its edges. The mixed row also jumps
    // from a full block to a single sample, and the one-tap row is the smallest response possible.
    const Case cases[] = {
        { "mono response on both channels, whole blocks", 1, 1536, 128, { 128 }, 6000 },
        { "stereo response, single samples", 2, 3361, 128, { 1 }, 5000 },
        { "stereo response, odd calls of 7 in blocks of 64", 2, 3361, 64, { 7 }, 6000 },
        { "mixed call lengths up to 512", 2, 3361, 512, { 100, 28, 512, 1, 127, 300 }, 8000 },
        { "a response shorter than a block", 2, 50, 256, { 256, 13 }, 3000 },
        { "a response of one tap, blocks of one", 1, 1, 1, { 1 }, 500 },
        { "a long response on partitions wider than the block", 2, 40000, 128, { 128, 5, 123 }, 12000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto h = responseLike (c.responseChannels, c.taps, 11);
        ConvolutionEngine engine;
        // The engine gets a copy because h is needed again for the reference. The rates are equal,
        // so nothing is resampled and the tap count must come out unchanged.
        engine.loadImpulseResponse (juce::AudioBuffer<float> (h), 48000.0);
        engine.prepare (48000.0, c.maximumBlock);
        EXPECT_EQ (engine.getCurrentIRSize(), c.taps);
        // Only the 40000-tap row gets here. It makes sure that the row really exercises wide
        // partitions; as the reference has no delay, they must not add latency either.
        if (c.taps > 20000)
        {
            EXPECT_GT (engine.partitionSize(), c.maximumBlock);
        }

        const auto input = noise (2, c.samples, 5);
        auto output = input;
        processInCalls (engine, output, c.calls);
        for (int channel = 0; channel < 2; ++channel)
        {
            // A mono response serves both channels: with one response channel the index stays at
            // 0, with two each channel has its own.
            const auto expected = directConvolution (h.getReadPointer (std::min (channel, c.responseChannels - 1)), c.taps,
                                                     input.getReadPointer (channel), c.samples);
            EXPECT_LT (deviation (output.getReadPointer (channel), expected), 1e-5) << "channel " << channel;
        }
    }
}

// In the mono part both pointers handed to the engine are the same channel, so writing a second
// channel as well would overwrite the first and show up in the comparison.
TEST (ConvolutionEngine, OneChannelLeavesTheSecondAndMoreChannelsCopyTheFirst)
{
    auto h = responseLike (2, 700, 3);
    ConvolutionEngine engine;
    engine.loadImpulseResponse (juce::AudioBuffer<float> (h), 48000.0);
    engine.prepare (48000.0, 256);

    const auto input = noise (1, 2000, 9);
    auto mono = input;
    processInCalls (engine, mono, { 256 });
    const auto expected = directConvolution (h.getReadPointer (0), 700, input.getReadPointer (0), 2000);
    EXPECT_LT (deviation (mono.getReadPointer (0), expected), 1e-5);

    // Clears the mono run's history, so the three-channel call starts from silence. It passes its
    // pointers directly, because the helper offers only two.
    engine.reset();
    auto three = noise (3, 256, 4);
    engine.process (three.getArrayOfWritePointers(), 3, 256);
    // Compared exactly, since a copied channel has no rounding of its own.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (three.getSample (2, i), three.getSample (0, i));
}

TEST (ConvolutionEngine, AResponseAtAnotherRateSoundsAsJuceConvolvesIt)
{
    // The response at 44.1 kHz played at 48 kHz: resampled as JUCE does, so the output matches its convolution.
    const auto h = responseLike (2, 3000, 21);
    constexpr int block = 128;
    ConvolutionEngine engine;
    engine.loadImpulseResponse (juce::AudioBuffer<float> (h), 44100.0);
    engine.prepare (48000.0, block);
    // 3000 taps become 3265, rounded from 3265.3.
    EXPECT_EQ (engine.getCurrentIRSize(), juce::roundToInt (3000 * 48000.0 / 44100.0));

    juce::dsp::Convolution juceEngine;
    // Trimming would alter the response's length and normalising its level, so both are off.
    // Loading comes before prepare so that JUCE has the response in place from the first block.
    juceEngine.loadImpulseResponse (juce::AudioBuffer<float> (h), 44100.0, juce::dsp::Convolution::Stereo::yes,
                                    juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    juceEngine.prepare ({ 48000.0, block, 2 });

    const auto input = noise (2, 8000, 8);
    auto ours = input;
    auto theirs = input;
    processInCalls (engine, ours, { block });
    // The same call lengths as the engine under test: 62 blocks of 128, then the remaining 64.
    for (int start = 0; start < theirs.getNumSamples(); start += block)
    {
        juce::dsp::AudioBlock<float> audio (theirs.getArrayOfWritePointers(), 2, static_cast<size_t> (start),
                                            static_cast<size_t> (std::min (block, theirs.getNumSamples() - start)));
        juceEngine.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }
    for (int channel = 0; channel < 2; ++channel)
    {
        std::vector<double> reference (static_cast<size_t> (theirs.getNumSamples()));
        for (size_t i = 0; i < reference.size(); ++i)
            reference[i] = theirs.getSample (channel, static_cast<int> (i));
        EXPECT_LT (deviation (ours.getReadPointer (channel), reference), 1e-5) << "channel " << channel;
    }
}

TEST (ConvolutionEngine, ResetLeavesNoTraceOfWhatWasHeard)
{
    // The longer response runs on partitions wider than the block, so there is more pending input
    // and output for a reset to clear.
    for (const int taps : { 3361, 40000 })
    {
        SCOPED_TRACE (taps);
        const auto h = responseLike (2, taps, 2);
        ConvolutionEngine engine;
        engine.loadImpulseResponse (juce::AudioBuffer<float> (h), 48000.0);
        engine.prepare (48000.0, 128);

        auto loud = noise (2, 5000, 1, 1.0f);
        processInCalls (engine, loud, { 128, 77 }); // stops halfway into a partition
        engine.reset();

        // Silence stays exactly silent; an impulse then brings back the response alone.
        constexpr int at = 300;
        // Room for the 300 silent samples, the whole response and 200 more, where anything left
        // over after the response's end would show.
        juce::AudioBuffer<float> impulse (2, taps + at + 200);
        impulse.clear();
        impulse.setSample (0, at, 1.0f);
        impulse.setSample (1, at, 1.0f);
        processInCalls (engine, impulse, { 128 });
        for (int c = 0; c < 2; ++c)
        {
            // Only the two calls before the impulse are held to exact zero. It arrives in the
            // third, samples 256 to 383, where rounding in the transform may leave tiny values
            // even ahead of sample 300.
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (impulse.getSample (c, i), 0.0f) << "sample " << i;
            float worst = 0.0f;
            for (int i = 0; i < impulse.getNumSamples(); ++i)
            {
                // The impulse at 300 shifts the response by as much: sample 300 must equal tap 0,
                // and sample 300 + taps is zero again.
                const float expected = i >= at && i < at + taps ? h.getSample (c, i - at) : 0.0f;
                worst = std::max (worst, std::abs (impulse.getSample (c, i) - expected));
            }
            EXPECT_LT (worst, 1e-5f * h.getMagnitude (c, 0, taps));
        }
    }
}
} // namespace
