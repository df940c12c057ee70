#pragma once

// Common frame of the drive pedals: oversampling around the model's circuit, a fixed input high-pass,
// DC blocking, smoothed level and wet/dry mix, a soft output limiter and the 8 ms on/off crossfade.
// prepare runs on the message thread with audio stopped; reset there too (from prepare and release) or
// on the audio thread; process and the models' updates on the audio thread.

#include "dsp/Biquad.h"
#include "dsp/DcBlocker.h"
#include "dsp/HalfBandOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zalmor::dsp
{
// The last arguments a model's update was given (switches as 0 or 1) and the reset generation they were
// computed for. An update that finds them unchanged returns at once.
template <std::size_t N>
struct PedalParameterCache
{
    float values[N] {};
    std::uint64_t generation = 0;
    bool valid = false;

    // True when the arguments and the generation match the stored ones; otherwise stores them and
    // returns false, so the caller recomputes.
    bool unchanged (const float (&args)[N], std::uint64_t currentGeneration) noexcept
    {
        if (valid && generation == currentGeneration && std::equal (args, args + N, values))
            return true;
        std::copy (args, args + N, values);
        generation = currentGeneration;
        valid = true;
        return false;
    }
};

class PedalBase
{
public:
    PedalBase() = default;
    virtual ~PedalBase() = default;

    PedalBase (const PedalBase&) = delete;
    PedalBase& operator= (const PedalBase&) = delete;

    // Models call this first from their own prepare with their fixed order (2 for x4, 3 for x8) and end
    // their prepare with reset().
    void prepare (double newSampleRate, int newMaxBlockSize, int order);

    // Clears the shared states and bumps resetGeneration so the model recomputes its coefficients at the
    // next update; an enabled pedal then crossfades in from the dry signal. A reset owes nothing to what the
    // pedal did before, so a pedal prepared again plays like a new one.
    virtual void reset();

    // Level, mix and the on/off fade jump to their targets, once the targets are set after a prepare or a
    // state restore, so a new or restored instance does not glide in from the reset's values.
    void startAtTargets() noexcept;

    // In place; at most the first two channels. A pedal that is off and fully faded returns at once and
    // leaves the buffer bit-identical.
    void process (juce::AudioBuffer<float>& buffer);

    // Written by the processor before each chunk; it only steers the on/off crossfade.
    bool enabled = false;

protected:
    // The model's circuit, run in place on the oversampled block; numSamples is the oversampled length
    // and numChannels at most 2.
    virtual void processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels) = 0;

    // Set by the frame for the duration of processOversampled: level and mix have settled, so a circuit whose
    // last loop runs sample by sample may end it with the frame's output DC blocker and level (outputStage),
    // whose recurrence then overlaps the circuit's own instead of taking a pass of its own over the block. A
    // circuit that did so sets outputStageApplied. The samples are the same either way.
    bool outputStageOpen = false;
    bool outputStageApplied = false;

    struct OutputStage
    {
        DcBlocker blocker;
        float level;
        float operator() (float x) noexcept { return level * blocker.process (x); }
    };
    OutputStage outputStage (int channel) const noexcept { return { dcBlockers[channel], levelCurrent }; }
    void keepOutputStage (int channel, const OutputStage& stage) noexcept
    {
        dcBlockers[channel] = stage.blocker;
        outputStageApplied = true;
    }

    // The shared frame's state: the models read the rate and generation and write the two targets.
    std::uint64_t resetGeneration = 0;
    double sampleRate = 48000.0;
    int maxBlockSize = 512;
    int oversamplingFactor = 4;
    float mixTarget = 1.0f;
    float levelTarget = 1.0f;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    Biquad inputHighPass[2];
    DcBlocker dcBlockers[2];
    float mixCoef = 0.0f, mixCurrent = 0.0f;
    float levelCoef = 0.0f, levelCurrent = 0.0f;
    float fadeCoef = 0.0f, fadeCurrent = 0.0f;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> oversampledDryBuffer;
    // The same filters as `oversampler` (which keeps describing the pedal's factor and latency), run with
    // both channels and both polyphase branches side by side.
    HalfBandOversampler halfBand;

private:
    void processPiece (juce::dsp::AudioBlock<float> piece, bool inputCleared);

    // Lets the pedal tests look inside; it changes nothing.
    friend struct PedalProbe;
};
} // namespace zalmor::dsp
