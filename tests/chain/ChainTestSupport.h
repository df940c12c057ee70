#pragma once

// A processor set up for looking at the modules it drives: parameters set by value, raw values
// written directly (as a host could leave them), a play head with or without a tempo, and blocks of
// audio run through the whole chain.

#include "processor/PluginProcessor.h"
#include "tests/support/ProcessorTestSupport.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

// Read-only view of the processor's modules.
struct ModuleWiringInspector
{
    explicit ModuleWiringInspector (const ZALMORAudioProcessor& p) : processor (p) {}

    const zalmor::dsp::PedalBoard& board() const { return processor.pedalBoard; }
    const zalmor::dsp::EchoEffect& echo() const { return processor.fxRack.echo; }
    const zalmor::dsp::ChamberReverb& chamber() const { return processor.fxRack.chamber; }
    const zalmor::dsp::ContourEq& contour() const { return processor.fxRack.contour; }
    const zalmor::dsp::PedalGate& pedalGate() const { return processor.pedalGate; }
    const zalmor::dsp::TransposeShifter& transpose() const { return *processor.transposeShifter; }
    double hostBpm() const { return processor.hostBpm.load(); }

    const ZALMORAudioProcessor& processor;
};

namespace zalmor::chaintest
{
using Settings = std::vector<std::pair<const char*, float>>;

// Reports a tempo when given one, else a position without tempo.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    explicit FakePlayHead (std::optional<double> tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

private:
    std::optional<double> bpm;
};

class ChainProcessor
{
public:
    ChainProcessor()
    {
        // Only the modules under test colour the sound.
        set ("ampbypass", 1.0f);
        set ("irenable", 0.0f);
        set ("gatebypass", 1.0f);
    }

    void set (const char* id, float value) { zalmor::testing::setParameter (processor, id, value); }

    void set (const Settings& settings)
    {
        for (const auto& [id, value] : settings)
            set (id, value);
    }

    // Bypasses the parameter's own range, as a raw value the audio path might find.
    void setRaw (const char* id, float value)
    {
        auto* rawValue = processor.valueTreeState.getRawParameterValue (id);
        ASSERT_NE (rawValue, nullptr) << id;
        rawValue->store (value);
    }

    void prepare (double newRate = 48000.0, int newBlock = 256)
    {
        rate = newRate;
        block = newBlock;
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    bool makeMonoInStereoOut()
    {
        return processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } });
    }

    // Runs `input` (one vector per channel) through processBlock in blocks of the prepared size.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input)
    {
        const int channels = static_cast<int> (input.size());
        const int total = static_cast<int> (input[0].size());
        std::vector<std::vector<float>> output (input.size(), std::vector<float> (static_cast<size_t> (total)));
        juce::AudioBuffer<float> buffer (channels, block);
        for (int start = 0; start < total; start += block)
        {
            const int n = std::min (block, total - start);
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, n);
            for (int c = 0; c < channels; ++c)
                std::copy_n (input[static_cast<size_t> (c)].begin() + start, n, piece.getWritePointer (c));
            processor.processBlock (piece, midi);
            for (int c = 0; c < channels; ++c)
                std::copy_n (piece.getReadPointer (c), n, output[static_cast<size_t> (c)].begin() + start);
        }
        return output;
    }

    std::vector<std::vector<float>> runSilence (int samples, int channels = 2)
    {
        return run (std::vector<std::vector<float>> (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (samples), 0.0f)));
    }

    ModuleWiringInspector modules() const { return ModuleWiringInspector (processor); }

    juce::ScopedJuceInitialiser_GUI juce;
    ZALMORAudioProcessor processor;
    juce::MidiBuffer midi;
    double rate = 48000.0;
    int block = 256;
};

using zalmor::testing::sine;

// Signal power at one frequency (Goertzel), per sample.
inline double powerAt (const std::vector<float>& y, size_t from, size_t to, double frequency, double rate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double s0 = y[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double length = static_cast<double> (to - from);
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (length * length);
}

inline double sumAbsDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += std::abs (static_cast<double> (a[i]) - b[i]);
    return sum;
}
} // namespace zalmor::chaintest
