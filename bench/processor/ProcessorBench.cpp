// Real-time factor of processBlock (seconds of audio per second of processing time on one core):
//  default: 48 kHz, 128 samples, stereo, default parameters;
//  worst:   44.1 kHz (the captures resample), stereo buses with "stereo" on, the Gain control moving
//           between steps so all three captures of the window and their right-channel twins run,
//           boost, transpose and every effect on.
// Usage: processor_bench [seconds of audio per case, default 10]
#include "processor/PluginProcessor.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <utility>

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

void set (ZALMORAudioProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.valueTreeState.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The embedded captures of the window the case plays when they are there; otherwise one stand-in
// model of the same shape for every step.
juce::String chooseCaptures (ZALMORAudioProcessor& processor, bool boost, int firstStep)
{
    bool embedded = true;
    for (int step = firstStep; step < firstStep + 3; ++step)
        embedded = embedded
                   && zalmor::openEmbeddedModelStream (juce::String (zalmor::captureBaseName (false, boost))
                                                       + juce::String::formatted ("%02d.nam", step))
                          != nullptr;
    if (embedded)
        return "embedded captures";

    const auto standIn = juce::File (ZALMOR_SHARED_DIR).getChildFile ("nam/models/A2_lite.nam");
    if (! standIn.existsAsFile())
        return "no captures (the amplifier is skipped)";

    processor.setModelStreamSource ([standIn] (const juce::String&) -> std::unique_ptr<juce::InputStream>
                                    { return standIn.createInputStream(); });
    return "stand-in " + standIn.getFileName() + " for every capture";
}

struct Case
{
    const char* name;
    double rate;
    int block;
    bool worst;
};

double run (const Case& c, double audioSeconds, juce::String& captures)
{
    ZALMORAudioProcessor processor;
    captures = chooseCaptures (processor, c.worst, c.worst ? 4 : 5);

    if (c.worst)
    {
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
                 { "stereo", 1 }, { "ampBoost", 1 }, { "ampProfile", 5 }, { "transposeon", 1 }, { "transpose", 7 },
                 { "fx1On", 1 }, { "fx1Feedback", 0.6f }, { "fx2On", 1 }, { "fx2Shimmer", 1 }, { "fx3On", 1 },
                 { "fx3b125", 6 }, { "fx3b4k", -6 }, { "eq_low", 6 }, { "tight", 0.5f }, { "tame", 0.5f } })
            set (processor, id, value);
    }

    processor.setRateAndBufferSizeDetails (c.rate, c.block);
    processor.prepareToPlay (c.rate, c.block);

    juce::AudioBuffer<float> buffer (2, c.block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    const int blocks = static_cast<int> (audioSeconds * c.rate / c.block);
    const int warmUp = static_cast<int> (0.5 * c.rate / c.block);
    double busy = 0.0;

    for (int b = -warmUp; b < blocks; ++b)
    {
        if (c.worst)
        {
            // Within the window 4-5-6: each block blends from one pair of steps to the other, so all three run.
            set (processor, "ampProfile", (b & 1) != 0 ? 4.5f : 5.45f);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.block; ++i)
                buffer.setSample (ch, i, 0.3f * (random.nextFloat() - 0.5f));

        const double start = threadSeconds();
        processor.processBlock (buffer, midi);
        if (b >= 0)
            busy += threadSeconds() - start;
    }

    processor.releaseResources();
    return busy > 0.0 ? blocks * c.block / c.rate / busy : 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const double seconds = argc > 1 ? std::max (0.5, std::atof (argv[1])) : 10.0;

    const Case cases[] = { { "default: 48 kHz, 128 samples, stereo, default parameters", 48000.0, 128, false },
                           { "worst: 44.1 kHz, 128 samples, true stereo, three captures and twins, boost, transpose, effects",
                             44100.0, 128, true } };
    for (const auto& c : cases)
    {
        juce::String captures;
        const double factor = run (c, seconds, captures);
        std::printf ("%s [%s]\n    real-time factor %.1f\n", c.name, captures.toRawUTF8(), factor);
    }
    return 0;
}
