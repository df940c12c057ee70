// Behaviour of the chain the processor owns itself: gains, the first gate, bypass, meters, tuner mode.
#include "processor/PluginProcessor.h"
#include "tests/support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Holds one processor per test. Tests choose their settings first and then call prepare, so most
// of them start from those values rather than ramping towards them.
class SignalChain : public ::testing::Test
{
protected:
    void set (const char* id, float value) { zalmor::testing::setParameter (processor, id, value); }

    // Everything after the first gate that colours the sound is switched out.
    void plainChain()
    {
        set ("ampbypass", 1);
        set ("irenable", 0);
    }

    void prepare (double rate = 48000.0, int block = 256)
    {
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    // Phase is a running sample count owned by the caller and passed by reference, so successive
    // calls continue the same sine without a jump at the block edge. All channels get the same
    // sample.
    static void fillSine (juce::AudioBuffer<float>& buffer, float amplitude, double frequency, double rate, int& phase)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++phase)
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, i, amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * frequency * phase / rate)));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ZALMORAudioProcessor processor;
    juce::MidiBuffer midi;
};

// Steady output of a constant input after the ramps have settled, with the given settings.
float steadyOutput (std::initializer_list<std::pair<const char*, float>> settings)
{
    // Each call builds its own processor, so two results can be compared without ramps or filter
    // state left over from the first.
    juce::ScopedJuceInitialiser_GUI juce;
    ZALMORAudioProcessor processor;
    for (const auto& [id, value] : settings)
        zalmor::testing::setParameter (processor, id, value);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Eight blocks of 256 are 2048 samples, about 43 ms at 48 kHz. The buffer is refilled each
    // time because processBlock overwrites it with its output.
    for (int block = 0; block < 8; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.1f, 256);
        processor.processBlock (buffer, midi);
    }
    return buffer.getSample (0, 200);
}

// Output at -4.667 dB should cancel the fixed gain. The ratio between the two runs is then that
// gain: 10^(4.667 / 20) is about 1.7114. Taking a ratio removes whatever else the chain does to
// the constant input.
TEST_F (SignalChain, OutputAtZeroDecibelsAddsItsFixedMakeUpGain)
{
    const float atZero = steadyOutput ({ { "ampbypass", 1 }, { "irenable", 0 }, { "gatebypass", 1 }, { "output", 0.0f } });
    const float compensated = steadyOutput ({ { "ampbypass", 1 }, { "irenable", 0 }, { "gatebypass", 1 }, { "output", -4.667f } });
    // Guards the division below: an almost silent output would make the ratio meaningless.
    ASSERT_GT (std::abs (compensated), 1.0e-4f);
    EXPECT_NEAR (atZero / compensated, 1.7114f, 1.0e-3f);
}

// Settles at -6 dB, switches to 0 dB and compares the next blocks with the settled level, so the
// expected values are pure gain ratios from 1 up to 10^(6 / 20), about 1.995.
TEST_F (SignalChain, InputGainRampsToItsTargetAcrossOneChunk)
{
    plainChain();
    set ("gatebypass", 1);
    set ("input", -6.0f);
    prepare();
    juce::AudioBuffer<float> buffer (2, 256);
    const auto feed = [&]
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.1f, 256);
        processor.processBlock (buffer, midi);
    };
    for (int block = 0; block < 8; ++block)
        feed();
    const float settled = buffer.getSample (0, 128);
    ASSERT_GT (std::abs (settled), 1.0e-4f);

    // A new input setting is reached by a ramp over one chunk, not a jump; the output shows it as late as
    // the reported latency.
    set ("input", 0.0f);
    feed();
    const float ratio = 1.9952623f;
    const int late = processor.getLatencySamples();
    // The ramp is sampled at 128 + late below, which must stay inside the 256-sample block.
    ASSERT_LT (late, 128);
    // Expected gain relative to the settled level, delayed by the latency. With a latency of 0,
    // sample 128 is halfway: 1 + 0.99526 * 0.5, about 1.498.
    const auto rampAt = [&] (int sample) { return 1.0f + (ratio - 1.0f) * static_cast<float> (sample - late) / 256.0f; };
    EXPECT_NEAR (buffer.getSample (0, late) / settled, 1.0f, 1.0e-3f);
    EXPECT_NEAR (buffer.getSample (0, 128 + late) / settled, rampAt (128 + late), 1.0e-2f);
    EXPECT_NEAR (buffer.getSample (0, 255) / settled, rampAt (255), 1.0e-2f);
    // One more block carries the output past the delayed end of the ramp, so its middle must show
    // the full ratio.
    feed();
    EXPECT_NEAR (buffer.getSample (0, 128) / settled, ratio, 1.0e-3f);
}

// The noise peaks at 0.0003, about -70 dB, well under the -40 dB gate setting.
TEST_F (SignalChain, FirstGateSilencesQuietNoiseUnlessBypassed)
{
    plainChain();
    set ("gate", -40.0f);
    prepare();
    juce::Random random (4);
    juce::AudioBuffer<float> buffer (2, 256);

    const auto runQuietNoise = [&]
    {
        double energy = 0.0;
        for (int block = 0; block < 100; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (channel, i, (random.nextFloat() * 2.0f - 1.0f) * 0.0003f);
            processor.processBlock (buffer, midi);
            // The first 50 blocks, about 267 ms, are left out so the gate can settle. This matters
            // in the second run too, which continues on the same processor after the gate has been
            // closed.
            if (block >= 50)
                for (int i = 0; i < 256; ++i)
                    energy += buffer.getSample (0, i) * buffer.getSample (0, i);
        }
        return energy;
    };

    const double gated = runQuietNoise();
    set ("gatebypass", 1);
    const double open = runQuietNoise();
    EXPECT_GT (open, 0.0);
    // A thousandth of the energy means the gate must take off at least 30 dB.
    EXPECT_LT (gated, open * 1.0e-3);
}

TEST_F (SignalChain, BypassPassesInputAfterInputGainAndIgnoresOutputLevel)
{
    set ("bypass", 1);
    set ("gatebypass", 1);
    set ("input", 6.0f);
    set ("output", -20.0f);
    // The layout is applied before prepare so that prepareToPlay already sees one input and two
    // outputs.
    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } }));
    prepare();
    juce::AudioBuffer<float> buffer (2, 256);
    for (int block = 0; block < 3; ++block)
    {
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.1f, 256);
        // The right channel is emptied on each pass, so signal found there below must have been
        // copied from the mono input.
        buffer.clear (1, 0, 256);
        processor.processBlock (buffer, midi);
    }
    // 6 dB of input gain turns 0.1 into about 0.1995. Had the -20 dB output setting been applied
    // as well, the result would be far smaller.
    EXPECT_NEAR (buffer.getSample (0, 100), 0.1f * 1.9952623f, 1.0e-4f);
    EXPECT_NEAR (buffer.getSample (1, 100), 0.1f * 1.9952623f, 1.0e-4f);
    EXPECT_GT (processor.outputMeterLeft.load(), 0.0f);
}

TEST_F (SignalChain, SilentInputLetsTheMetersFall)
{
    plainChain();
    prepare();
    // 480 samples are 10 ms at the 48 kHz prepare uses by default, which makes the fall per block
    // 0.4 dB.
    juce::AudioBuffer<float> buffer (2, 480);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, 480);
    processor.processBlock (buffer, midi);
    const float startLeft = processor.inputPeakDbLeft;
    EXPECT_NEAR (startLeft, 20.0f * std::log10 (0.5f), 0.01f);
    const float outputAfterSignal = processor.outputMeterLeft.load();

    // 100 blocks of 10 ms: 1 s of silence is 40 dB of fall.
    for (int block = 0; block < 100; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    // The peak starts at about -6.02 dB, so one second later it should read about -46.02 dB.
    EXPECT_NEAR (processor.inputPeakDbLeft, startLeft - 40.0f, 0.05f);
    EXPECT_LT (processor.outputMeterLeft.load(), outputAfterSignal * 0.01f);

    for (int block = 0; block < 300; ++block)
        processor.processBlock (buffer, midi);
    // Three more seconds would take the peak far below -120 dB if it kept falling. It must stop at
    // that floor, where the meter position is exactly 0.
    EXPECT_FLOAT_EQ (processor.inputPeakDbLeft, -120.0f);
    EXPECT_FLOAT_EQ (processor.inputMeterLeft.load(), 0.0f);
}

TEST_F (SignalChain, TunerModeOutputsSilenceAndKeepsInputMetersAlive)
{
    prepare();
    // Tuner mode is an atomic flag on the processor, not a parameter, so it is stored directly and
    // takes effect without another prepare.
    processor.tunerActive.store (true);
    juce::AudioBuffer<float> buffer (2, 256);
    int phase = 0;
    fillSine (buffer, 0.5f, 110.0, 48000.0, phase);
    processor.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    // The meter must be fed from the input before the buffer is silenced; measured afterwards it
    // would show nothing.
    EXPECT_GT (processor.inputMeterLeft.load(), 0.5f);
}

TEST_F (SignalChain, MeterPositionsFollowTheirScales)
{
    plainChain();
    set ("gatebypass", 1);
    prepare();
    juce::AudioBuffer<float> buffer (2, 256);
    // Forty blocks, about 213 ms, let gain ramps and meters settle on the constant level before
    // positions are read.
    for (int block = 0; block < 40; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.25118864f, 256); // -12 dB
        processor.processBlock (buffer, midi);
    }
    // At -12 dB the input meter should stand at 6.001 / 11, about 0.5455.
    EXPECT_NEAR (processor.inputMeterLeft.load(), (6.0f + 0.001f) / 11.0f, 1.0e-3f);
    const float outputDb = 20.0f * std::log10 (std::abs (buffer.getSample (0, 255)));
    // The output scale is linear in decibels: -36 dB maps to 0, -18 dB to 0.5 and 0 dB to 1. The
    // level is taken from the processed buffer itself, so the check holds whatever gain the chain
    // adds.
    EXPECT_NEAR (processor.outputMeterLeft.load(), (outputDb + 36.0f) / 36.0f, 1.0e-3f);
}
} // namespace
