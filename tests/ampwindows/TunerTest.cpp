// Tuner pitch detection on its own and through the processor's tuner mode.
#include "ProbeCaptures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using zalmor::TunerPitchDetector;

// Drives the tuner with synthetic signals and checks the frequency, note and cents it publishes.
// Most tests hand mono chunks straight to a detector through analyse; the last one sends stereo
// blocks through the whole processor. The results member refers to the three atomics beside it, so
// what the detector publishes is read back from them. No pitch is published as 0 Hz, note -1 and 0
// cents. A detector has to be prepared with the sample rate before it gets audio.
struct Published
{
    std::atomic<float> hz { 0.0f };
    std::atomic<int> note { -1 };
    std::atomic<float> cents { 0.0f };
    zalmor::TunerResults results { hz, note, cents };
};

// 1200 cents make an octave, so a lower f gives a negative value. An hz of 0 yields minus
// infinity, which fails the callers' limits on the absolute value.
double centsBetween (double f, double reference) { return 1200.0 * std::log2 (f / reference); }

// Runs a signal through the detector in chunks; returns what was published at the end.
template <typename Signal>
void analyse (TunerPitchDetector& tuner, Published& out, double rate, double seconds, Signal&& signal, int chunk = 256)
{
    std::vector<float> buffer ((size_t) chunk);
    const int total = static_cast<int> (seconds * rate);
    // Only whole chunks are fed, so the signal runs slightly past the asked length: 0.3 s at 48
    // kHz is 14400 samples, sent as 57 chunks of 256.
    for (int start = 0; start < total; start += chunk)
    {
        for (int k = 0; k < chunk; ++k)
            buffer[(size_t) k] = signal (static_cast<double> (start + k) / rate);
        const float* channels[] = { buffer.data() };
        tuner.analyse (channels, 1, chunk, out.results);
    }
}

struct OpenString
{
    const char* name;
    int note;
};
const OpenString openStrings[] = { { "E2", 40 }, { "A2", 45 }, { "D3", 50 }, { "G3", 55 }, { "B3", 59 }, { "E4", 64 } };

// Equal temperament from MIDI note 69 at 440 Hz: note 45 lies 24 semitones lower, giving 440 / 4 =
// 110 Hz.
double noteFrequency (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

TEST (TunerPitchDetector, AnalysisGeometryFollowsTheRate)
{
    // The frame is 60 ms and the hop 20 ms at the decimated rate: 720 and 240 at 12000 Hz, 882 and
    // 294 at 14700 Hz. The longest lag sets the lowest pitch, 12000 / 315 or about 38 Hz; the
    // shortest, 12 samples, stands for 1000 Hz.
    const struct
    {
        double rate;
        int decimation;
        double decimatedRate;
        int minLag, maxLag, frame, hop;
    } cases[] = { { 48000.0, 4, 12000.0, 12, 315, 720, 240 }, { 44100.0, 3, 14700.0, 14, 386, 882, 294 },
                  { 96000.0, 8, 12000.0, 12, 315, 720, 240 } };
    for (const auto& c : cases)
    {
        TunerPitchDetector tuner;
        tuner.prepare (c.rate);
        EXPECT_EQ (tuner.getDecimation(), c.decimation);
        EXPECT_DOUBLE_EQ (tuner.getDecimatedRate(), c.decimatedRate);
        EXPECT_EQ (tuner.getMinLag(), c.minLag);
        EXPECT_EQ (tuner.getMaxLag(), c.maxLag);
        EXPECT_EQ (tuner.getFrameLength(), c.frame);
        EXPECT_EQ (tuner.getHop(), c.hop);
    }
}

TEST (TunerPitchDetector, CleanOpenStringsReadWithinOneCent)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& string : openStrings)
        {
            const double f = noteFrequency (string.note);
            TunerPitchDetector tuner;
            tuner.prepare (rate);
            Published out;
            analyse (tuner, out, rate, 0.3, [f] (double t) { return static_cast<float> (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * f * t)); });
            EXPECT_EQ (out.note.load(), string.note) << string.name << " at " << rate;
            EXPECT_LT (std::abs (centsBetween (out.hz.load(), f)), 1.0) << string.name << " at " << rate;
            EXPECT_LT (std::abs (out.cents.load()), 1.0f) << string.name << " at " << rate;
        }
}

TEST (TunerPitchDetector, PluckedStringsWithHarmonicsReadWithinFiveCents)
{
    for (const auto& string : openStrings)
    {
        const double f = noteFrequency (string.note);
        TunerPitchDetector tuner;
        tuner.prepare (48000.0);
        Published out;
        // A pluck: eight harmonics falling off with their order, the higher ones dying faster.
        analyse (tuner, out, 48000.0, 0.5,
                 [f] (double t)
                 {
                     // Decay rates run from 2.7 per second for the fundamental to 11.1 for the
                     // eighth harmonic, so after 0.5 s they are down to about 0.26 and 0.004 of
                     // their start.
                     double x = 0.0;
                     for (int k = 1; k <= 8; ++k)
                         x += (0.6 / k) * std::exp (-t * (1.5 + 1.2 * k)) * std::sin (2.0 * juce::MathConstants<double>::pi * k * f * t + 0.3 * k);
                     return static_cast<float> (x);
                 });
        EXPECT_EQ (out.note.load(), string.note) << string.name;
        EXPECT_LT (std::abs (centsBetween (out.hz.load(), f)), 5.0) << string.name;
    }
}

TEST (TunerPitchDetector, CentsAreMeasuredFromTheNearestNote)
{
    // 452 and 454 Hz straddle the point 50 cents above note 69, near 452.9 Hz: 454 is 54.2 cents
    // above 69, so it reads as a flat note 70.
    const struct
    {
        double hz;
        int note;
        double cents;
    } cases[] = { { 440.0, 69, 0.0 }, { 452.0, 69, 46.6 }, { 454.0, 70, -45.7 }, { 100.0, 43, 35.0 } };
    for (const auto& c : cases)
    {
        TunerPitchDetector tuner;
        tuner.prepare (48000.0);
        Published out;
        analyse (tuner, out, 48000.0, 0.3, [&c] (double t) { return static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * c.hz * t)); });
        EXPECT_EQ (out.note.load(), c.note) << c.hz;
        EXPECT_NEAR (out.cents.load(), c.cents, 1.0) << c.hz;
    }
}

TEST (TunerPitchDetector, SilenceQuietNoiseAndTooLowTonesGiveNoPitch)
{
    const auto pi2 = 2.0 * juce::MathConstants<double>::pi;
    juce::Random random (7);
    // An amplitude of 0.003 peaks at about -50.5 dBFS; 110 Hz is well inside the lag range, so
    // level alone must reject it.
    const struct
    {
        const char* label;
        std::function<float (double)> signal;
    } cases[] = {
        { "silence", [] (double) { return 0.0f; } },
        { "below -50 dBFS", [pi2] (double t) { return static_cast<float> (0.003 * std::sin (pi2 * 110.0 * t)); } },
        { "white noise", [&random] (double) { return random.nextFloat() - 0.5f; } },
    };
    for (const auto& c : cases)
    {
        TunerPitchDetector tuner;
        tuner.prepare (48000.0);
        Published out;
        // A stale reading goes in first, because a fresh Published already holds the no-pitch
        // values and would pass without the detector clearing anything.
        out.results.publish (100.0f, 43, 10.0f);
        analyse (tuner, out, 48000.0, 0.3, c.signal);
        EXPECT_EQ (out.hz.load(), 0.0f) << c.label;
        EXPECT_EQ (out.note.load(), -1) << c.label;
        EXPECT_EQ (out.cents.load(), 0.0f) << c.label;
    }

    // A tone below the lag range never reads lower than about 38 Hz.
    TunerPitchDetector tuner;
    tuner.prepare (48000.0);
    Published out;
    // At the decimated 12000 Hz a 30 Hz period is 400 samples, longer than the largest lag of 315.
    analyse (tuner, out, 48000.0, 0.3, [pi2] (double t) { return static_cast<float> (0.5 * std::sin (pi2 * 30.0 * t)); });
    EXPECT_TRUE (out.hz.load() == 0.0f || out.hz.load() >= 38.0f) << out.hz.load();
}

TEST (TunerMode, SilencesTheOutputPublishesAfterOneFrameAndClearsWhenSwitchedOff)
{
    // Declared before the processor so that it is destroyed after it; the same holds for captures.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    probe::CaptureSource captures;
    ZALMORAudioProcessor processor;
    processor.setModelStreamSource (captures.source());
    processor.prepareToPlay (48000.0, 240);
    processor.tunerActive = true;

    juce::AudioBuffer<float> buffer (2, 240);
    juce::MidiBuffer midi;
    double t = 0.0;
    // Each call continues the sine through the shared t and refills the buffer, which processBlock
    // overwrites with its output.
    const auto play = [&] (float rightSign)
    {
        for (int k = 0; k < 240; ++k, t += 1.0 / 48000.0)
        {
            const float x = static_cast<float> (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t));
            buffer.setSample (0, k, x);
            buffer.setSample (1, k, rightSign * x);
        }
        processor.processBlock (buffer, midi);
    };

    // 60 ms fill the first frame: 12 chunks of 5 ms.
    for (int k = 0; k < 11; ++k)
    {
        play (1.0f);
        // Eleven blocks bring 11 x 60 = 660 decimated samples, short of the 720 in a frame, yet
        // the output has to be silent from the first block.
        EXPECT_EQ (processor.tunerFrequencyHz.load(), 0.0f) << k;
        EXPECT_EQ (buffer.getMagnitude (0, 0, 240), 0.0f);
        EXPECT_EQ (buffer.getMagnitude (1, 0, 240), 0.0f);
    }
    play (1.0f);
    EXPECT_NEAR (processor.tunerFrequencyHz.load(), 110.0f, 0.1f);
    EXPECT_EQ (processor.tunerMidiNote.load(), 45);
    EXPECT_NEAR (processor.tunerCents.load(), 0.0f, 1.0f);
    EXPECT_GT (processor.inputMeterLeft.load(), 0.0f);

    processor.tunerActive = false;
    play (1.0f);
    EXPECT_EQ (processor.tunerFrequencyHz.load(), 0.0f);
    EXPECT_EQ (processor.tunerMidiNote.load(), -1);
    EXPECT_EQ (processor.tunerCents.load(), 0.0f);

    // Back on, it starts from an empty ring; opposite channels cancel out to no pitch.
    processor.tunerActive = true;
    // Twenty blocks are 100 ms, longer than a frame, so a reading of 0 can't come from a frame
    // that is still filling.
    for (int k = 0; k < 20; ++k)
        play (-1.0f);
    EXPECT_EQ (processor.tunerFrequencyHz.load(), 0.0f);
    EXPECT_EQ (processor.tunerMidiNote.load(), -1);
}
} // namespace
