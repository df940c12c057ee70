// Preparing and releasing: the latency the host is told, the first window, buffers and what stays.
#include "ProbeCaptures.h"

#include "processor/GainCurves.h"

#include "NAM/activations.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Counts just the notifications that carry the latency flag, since the same callback also reports
// other kinds of change, such as a new program.
struct LatencyListener : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};

class PrepareReleaseTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Declared before the processor and so destroyed after it. The source handed over in SetUp
    // holds a pointer to this object, which has to stay valid for as long as the processor may
    // load a capture.
    probe::CaptureSource captures;
    ZALMORAudioProcessor processor;
    AmpWindowProbe inside { processor };

    void SetUp() override
    {
        // The source has to be in place before the first prepareToPlay, which already builds a
        // window from it.
        processor.setModelStreamSource (captures.source());
        for (const auto& [id, value] : { std::pair { "gatebypass", 1.0f }, { "irenable", 0.0f }, { "ampProfile", 5.0f } })
            probe::setParameter (processor, id, value);
    }

    // How far a guitar-range tone is held back by the amplifier's capture path, in samples: the phase
    // of its output against its input once the path has settled.
    double measuredDelay (double rate, int block, double frequency)
    {
        const int total = 32768, settled = 8192;
        const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
        // Only the middle slot sounds, and passing the same weights as start and end keeps the
        // gain from ramping during the measurement.
        std::array<float, 3> weights { 0.0f, 1.0f, 0.0f };
        juce::AudioBuffer<float> chunk (1, block);
        std::vector<float> input ((size_t) block);
        double inPhase = 0.0, quadrature = 0.0;
        for (int start = 0; start < total; start += block)
        {
            for (int k = 0; k < block; ++k)
                input[(size_t) k] = static_cast<float> (std::sin (w * (start + k)));
            inside.mix (chunk, input.data(), weights, weights, 0, false);
            for (int k = 0; k < block; ++k)
                if (start + k >= settled)
                {
                    // For an output g sin(w(n - d)) the two sums approach g cos(wd) and -g
                    // sin(wd), times a common factor. The arctangent of their ratio is therefore
                    // wd whatever the gain, and dividing by w gives the delay d in samples.
                    inPhase += chunk.getSample (0, k) * std::sin (w * (start + k));
                    quadrature += chunk.getSample (0, k) * std::cos (w * (start + k));
                }
        }
        // The tones below have periods of more than twice the delay, so the phase is unambiguous.
        return std::atan2 (-quadrature, inPhase) / w;
    }
};

TEST_F (PrepareReleaseTest, ReportedLatencyIsTheMeasuredLatencyAndIsOnlyAnnouncedWhenItChanges)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };

    LatencyListener listener;
    processor.addListener (&listener);
    // A new processor is expected to report 0, so the first rate, which adds latency, must be
    // announced once.
    int previous = 0;
    for (double rate : rates)
    {
        listener.latencyChanges = 0;
        processor.prepareToPlay (rate, 256);
        const int reported = processor.getLatencySamples();
        // The measurement reads the current window's bank and boost through its pointer, so a null
        // one has to stop the test here.
        ASSERT_NE (inside.current(), nullptr);
        // The probe captures have no delay of their own; the committed ones add theirs, at the host rate.
        // Within the one sample by which a whole-sample report can miss a fractional delay.
        const double captureDelay = zalmor::kCaptureDelaySamples * rate / 48000.0;
        // A true delay gives the same number of samples at both frequencies, while a mere phase
        // shift would not.
        for (double frequency : { 110.0, 440.0 })
            EXPECT_NEAR (measuredDelay (rate, 256, frequency) + captureDelay, reported, 1.0) << rate << " Hz, tone " << frequency;
        EXPECT_EQ (listener.latencyChanges, reported != previous ? 1 : 0) << rate;
        // At 48000 Hz, the rate of the captures, the report is the rounded capture delay and
        // nothing more. At the other rates it must be larger, as the conversion to and from the
        // model rate adds its own delay.
        if (rate == 48000.0)
            EXPECT_EQ (reported, std::lround (zalmor::kCaptureDelaySamples));
        else
            EXPECT_GT (reported, std::lround (captureDelay)) << rate;
        previous = reported;
        processor.releaseResources();
    }
    processor.removeListener (&listener);

    // Preparing again at the same rate tells the host nothing.
    LatencyListener again;
    // The listener joins after this first call, so it can hear just the second one, where the
    // block grows from 256 to 512 at an unchanged rate.
    processor.prepareToPlay (96000.0, 256);
    processor.addListener (&again);
    processor.prepareToPlay (96000.0, 512);
    processor.removeListener (&again);
    EXPECT_EQ (again.latencyChanges, 0);
}

TEST_F (PrepareReleaseTest, EveryNetworkIncludingTheFirstWindowsIsBuiltWithTheFastTanh)
{
    // The switch is global to the process and may have been left on by an earlier test. Turning it
    // off first means that a network built before prepareToPlay turns it on shows up in the count.
    nam::activations::Activation::disable_fast_tanh();
    const int exactBefore = probe::counters().createdWithExactTanh;
    processor.prepareToPlay (48000.0, 128);
    ASSERT_NE (inside.published(), nullptr);
    EXPECT_EQ (probe::counters().createdWithExactTanh - exactBefore, 0);
    EXPECT_TRUE (nam::activations::Activation::using_fast_tanh.load());
}

TEST_F (PrepareReleaseTest, ABlockSizeOfZeroStillSizesEveryBufferForOneSample)
{
    // Boost is on so that its work buffer is needed, which makes its size matter in the
    // single-sample blocks below.
    probe::setParameter (processor, "ampBoost", 1.0f);
    processor.prepareToPlay (48000.0, 0);
    EXPECT_GE (inside.boostWorkSize(), 1);
    ASSERT_NE (inside.current(), nullptr);
    EXPECT_TRUE (inside.current()->boost);

    juce::AudioBuffer<float> buffer (2, 1);
    juce::MidiBuffer midi;
    for (int i = 0; i < 200; ++i)
    {
        buffer.setSample (0, 0, 0.3f);
        buffer.setSample (1, 0, -0.3f);
        processor.processBlock (buffer, midi);
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, 0)));
    }
}

TEST_F (PrepareReleaseTest, ReleaseFreesEveryWindowAndTheNextPrepareStartsAgainAtGenerationOne)
{
    const int destroyedBefore = probe::counters().destroyed;
    processor.prepareToPlay (48000.0, 128);
    probe::setParameter (processor, "ampProfile", 8.0f);
    // No audio block runs in this test, so the second window is published while the first is still
    // the current one and also sits in the retired list.
    processor.handleUpdateNowIfNeeded();
    ASSERT_EQ (inside.published()->generation, 2u);
    EXPECT_EQ (inside.retiredCount(), 1u);

    processor.releaseResources();
    EXPECT_EQ (inside.published(), nullptr);
    EXPECT_EQ (inside.current(), nullptr);
    EXPECT_EQ (inside.retiredCount(), 0u);
    EXPECT_FALSE (inside.timerRunning());
    // Profile 5 loads steps 4-5-6 and profile 8 loads 7-8-9, one network for each, with none in
    // common. A single window pointer still held somewhere would leave the count short of 6.
    EXPECT_EQ (probe::counters().destroyed - destroyedBefore, 6);

    processor.prepareToPlay (44100.0, 128);
    ASSERT_NE (inside.published(), nullptr);
    EXPECT_EQ (inside.published()->generation, 1u);
    // The generation restarts but the profile is read from the parameter, which releasing does not
    // touch.
    EXPECT_EQ (inside.published()->profile, 8);
}

TEST_F (PrepareReleaseTest, PrepareSetsTheModelTrimAndClearsTheTuner)
{
    // Stale readings are planted so that the reset can be seen. The note goes back to -1 because 0
    // is itself a valid MIDI note.
    processor.tunerFrequencyHz = 123.0f;
    processor.tunerMidiNote = 40;
    processor.prepareToPlay (48000.0, 128);
    EXPECT_EQ (processor.tunerFrequencyHz.load(), 0.0f);
    EXPECT_EQ (processor.tunerMidiNote.load(), -1);
    EXPECT_EQ (processor.tunerCents.load(), 0.0f);
    // The arguments match SetUp: plain bank, no boost, profile 5. The level less 2.3 dB becomes a
    // linear gain by 10^(dB/20), so a level of 8.3 dB would give 10^0.3, about 2.
    EXPECT_NEAR (inside.modelTrimGain(), std::pow (10.0f, (zalmor::ampModelLevelDb (false, false, 5.0f) - 2.3f) / 20.0f), 1e-6f);
}
} // namespace
