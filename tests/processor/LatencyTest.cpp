// One latency whatever is switched: the output of every path is as late as the processor reports,
// so a host that compensates it keeps a parallel dry track in phase when the amplifier, the whole
// chain or the host's own bypass is switched.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include "tests/support/ProcessorTestSupport.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
using zalmor::testing::setParameter;

using Settings = std::vector<std::pair<const char*, float>>;

struct LatencyCase
{
    const char* name;
    Settings settings;
    bool hostBypass = false;
};

void PrintTo (const LatencyCase& c, std::ostream* os) { *os << c.name; }

// Quiet band-limited noise (two one-pole low-passes at about 3 kHz over white noise, no DC): guitar-like,
// and soft enough that the cleanest capture plays it nearly linearly.
std::vector<float> guitarBandNoise (int n, double rate)
{
    juce::Random random (19);
    std::vector<float> x (static_cast<size_t> (n));
    const double a = std::exp (-2.0 * juce::MathConstants<double>::pi * 3000.0 / rate);
    double s1 = 0.0, s2 = 0.0, previous = 0.0;
    for (auto& v : x)
    {
        s1 = (1.0 - a) * (random.nextFloat() * 2.0f - 1.0f) + a * s1;
        s2 = (1.0 - a) * s1 + a * s2;
        v = static_cast<float> (0.1 * (s2 - previous) * 20.0);
        previous = s2;
    }
    return x;
}

// The lag (to a fraction of a sample) at which the output best matches the input: the cross-correlation's
// peak over 0..maxLag, refined by a parabola through its neighbours.
double delayByCorrelation (const std::vector<float>& x, const std::vector<float>& y, int from, int to, int maxLag)
{
    std::vector<double> c (static_cast<size_t> (maxLag + 1), 0.0);
    for (int lag = 0; lag <= maxLag; ++lag)
        for (int i = from; i < to; ++i)
            c[static_cast<size_t> (lag)] += static_cast<double> (x[static_cast<size_t> (i)]) * y[static_cast<size_t> (i + lag)];
    int best = 0;
    for (int lag = 1; lag <= maxLag; ++lag)
        if (c[static_cast<size_t> (lag)] > c[static_cast<size_t> (best)])
            best = lag;
    if (best == 0 || best == maxLag)
        return best;
    const double l = c[static_cast<size_t> (best - 1)], m = c[static_cast<size_t> (best)], r = c[static_cast<size_t> (best + 1)];
    const double curve = l - 2.0 * m + r;
    return best + (curve < 0.0 ? 0.5 * (l - r) / curve : 0.0);
}

class OneLatency : public ::testing::TestWithParam<std::pair<LatencyCase, double>>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (OneLatency, EveryPathIsAsLateAsReported)
{
    const auto& [state, rate] = GetParam();
    ZALMORAudioProcessor processor;
    // The cleanest capture and no cabinet: only the paths' own delays stay.
    for (const auto& [id, value] : Settings { { "gatebypass", 1 }, { "irenable", 0 }, { "ampProfile", 1 } })
        setParameter (processor, id, value);
    for (const auto& [id, value] : state.settings)
        setParameter (processor, id, value);
    const int block = 256;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    const int reported = processor.getLatencySamples();

    const int total = static_cast<int> (0.5 * rate);
    const auto x = guitarBandNoise (total, rate);
    std::vector<float> y (static_cast<size_t> (total), 0.0f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start + block <= total; start += block)
    {
        for (int c = 0; c < 2; ++c)
            std::copy_n (x.begin() + start, block, buffer.getWritePointer (c));
        if (state.hostBypass)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), block, y.begin() + start);
    }

    // After the resamplers' silent start; a whole-sample report is within a sample of a path's delay.
    const int maxLag = 200;
    const double measured = delayByCorrelation (x, y, total / 4, total - maxLag - block, maxLag);
    EXPECT_NEAR (measured, reported, 1.0) << state.name << " at " << rate << " Hz";
}

const LatencyCase states[] = {
    { "Amplifier", {} },
    { "TrueStereoCaptures", { { "stereo", 1 } } },
    { "PedalsAndEffectsSwitchedOut", { { "pedalbypass", 1 }, { "fxbypass", 1 } } },
    { "AmplifierBypassed", { { "ampbypass", 1 } } },
    { "Bypassed", { { "bypass", 1 } } },
    { "HostBypass", {}, true },
};

std::vector<std::pair<LatencyCase, double>> cases()
{
    std::vector<std::pair<LatencyCase, double>> all;
    for (const auto& state : states)
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            all.emplace_back (state, rate);
    return all;
}

// Switching from the amplifier to a path around it goes on with the audio that just went by: the line that
// holds the path back was fed all along, so the first samples after the switch are what that path would
// have played anyway (up to the output trim, which follows the amplifier switch with a ramp), not silence
// or audio from long ago.
class SwitchAround : public ::testing::TestWithParam<LatencyCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (SwitchAround, ContinuesWithTheAudioThatJustWentBy)
{
    const auto& state = GetParam();
    const int block = 256, blocks = 24, switchBlock = 12;
    const auto x = guitarBandNoise (block * blocks, 48000.0);

    // switched = false: on that path from the start; true: on the amplifier until switchBlock.
    int latency = 0;
    const auto render = [&] (bool switched)
    {
        ZALMORAudioProcessor processor;
        setParameter (processor, "gatebypass", 1);
        setParameter (processor, "irenable", 0);
        if (! switched)
            for (const auto& [id, value] : state.settings)
                setParameter (processor, id, value);
        processor.setRateAndBufferSizeDetails (48000.0, block);
        processor.prepareToPlay (48000.0, block);
        latency = processor.getLatencySamples();
        std::vector<float> y (x.size());
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            if (switched && b == switchBlock)
                for (const auto& [id, value] : state.settings)
                    setParameter (processor, id, value);
            for (int c = 0; c < 2; ++c)
                std::copy_n (x.begin() + b * block, block, buffer.getWritePointer (c));
            if (state.hostBypass && (! switched || b >= switchBlock))
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
            std::copy_n (buffer.getReadPointer (0), block, y.begin() + b * block);
        }
        return y;
    };

    const auto throughout = render (false);
    const auto switched = render (true);
    // The samples the line held at the switch, against the same path's, with the best gain between them.
    const size_t from = static_cast<size_t> (switchBlock * block);
    const size_t to = from + static_cast<size_t> (std::max (4, latency));
    double cross = 0.0, energy = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        cross += static_cast<double> (switched[i]) * throughout[i];
        energy += static_cast<double> (throughout[i]) * throughout[i];
    }
    ASSERT_GT (energy, 0.0);
    const double gain = cross / energy;
    double residual = 0.0;
    for (size_t i = from; i < to; ++i)
        residual += std::pow (switched[i] - gain * throughout[i], 2.0);
    EXPECT_GT (gain, 0.5) << state.name;
    EXPECT_LT (residual / energy, 0.01) << state.name;
}

INSTANTIATE_TEST_SUITE_P (Paths, SwitchAround,
                          ::testing::Values (LatencyCase { "AmplifierBypassed", { { "ampbypass", 1 } } },
                                             LatencyCase { "Bypassed", { { "bypass", 1 } } },
                                             LatencyCase { "HostBypass", {}, true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

INSTANTIATE_TEST_SUITE_P (StatesAndRates, OneLatency, ::testing::ValuesIn (cases()),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.first.name) + "_" + std::to_string (static_cast<int> (testInfo.param.second)); });
} // namespace
