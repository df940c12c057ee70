#pragma once

// Runs one neural capture on a block of host-rate audio, in place, while the network always runs at its
// model rate of 48 kHz: away from 48 kHz the slot resamples into and out of the model rate through two
// Lagrange resamplers, anti-alias filters and two sample FIFOs, and reports the delay this adds.
// The slot does not own the network; it owns the audio still in flight between blocks.
// prepare runs on the message thread with audio stopped; reset and process on the audio thread.

#include "dsp/LagrangeResampler.h"
#include "dsp/SampleFifo.h"

#include "NAM/dsp.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <optional>
#include <vector>

namespace zalmor::dsp
{
// The network's block processing in place, in chunks no longer than the buffer size it was reset with,
// so it never reallocates or overruns; nothing for numSamples < 1.
void processNamInChunks (nam::DSP& model, float* samples, int numSamples);

class AmpModelSlot
{
public:
    static constexpr double kModelRate = 48000.0;

    bool resample = false;
    double hostRate = 48000.0;
    double modelRate = kModelRate;
    double inputRatio = 1.0;  // host samples consumed per model sample
    double outputRatio = 1.0; // model samples consumed per host sample
    LagrangeResampler inputResampler;
    LagrangeResampler outputResampler;
    juce::dsp::IIR::Filter<float> hostInputFilter1, hostInputFilter2;
    juce::dsp::IIR::Filter<float> hostOutputFilter1, hostOutputFilter2;
    juce::dsp::IIR::Filter<float> modelOutputFilter1, modelOutputFilter2;
    bool filterAtHostRate = false;
    bool filterAtModelRate = false;
    SampleFifo inputFifo;
    SampleFifo outputFifo;
    std::vector<float> modelBuffer;
    std::vector<float> modelInput; // the resampled input of the last block, which the network does not touch
    // Added delay in host samples: what an impulse through a delay-free network actually shows, and the same
    // rounded to whole samples.
    double exactLatency = 0.0;
    int latency = 0;

    void prepare (double sampleRate, int maxBlockSize);

    // Drops all audio in flight; output restarts after the same delay as after prepare.
    void reset() noexcept;

    // Replaces the samples by the capture's output; numSamples must not exceed the prepared block size.
    void process (nam::DSP& model, float* samples, int numSamples) noexcept;

    // Slots fed the same input since they were last reset hold the same input side (queue, resampler), so
    // the samples it makes of the next block are the same too: one slot works them out and the others copy
    // them. Only where the input is resampled and not filtered first (host rates below the model rate).
    // Whether this slot's input side is now the same as `other`'s (before either takes the next block).
    bool inputMatches (const AmpModelSlot& other) const noexcept;
    // process() for a slot whose input side matched `source`'s before source.process() took the same
    // block: the input side and the model-rate samples are copied from source instead of worked out again.
    // The samples are only overwritten.
    void processWithInputOf (const AmpModelSlot& source, nam::DSP& model, float* samples, int numSamples) noexcept;

private:
    // Zeros queued ahead of the network's output, so the first read after prepare or reset already
    // succeeds for any block size and the delay never depends on how the audio was cut into blocks.
    int primingSamples() const noexcept;
    // The input half of process(): queues the block and resamples what it can into modelInput; the count
    // made, or -1 when the queue was full (the block is then silenced).
    int takeInput (const float* samples, int numSamples) noexcept;
    // The rest: the network over `count` resampled input samples (in modelBuffer) and the way back to the
    // host rate.
    void finish (nam::DSP& model, float* samples, int numSamples, int count, const float* input) noexcept;
    int lastInputCount = 0; // what the last takeInput made, for the slots that copy it
    void prime() noexcept;
    void resetFilters() noexcept;
    double measuredDelay() const;
};

// Three slots, constructed and destroyed in index order.
class AmpModelSlotArray
{
public:
    static constexpr size_t kSize = 3;

    AmpModelSlotArray();
    ~AmpModelSlotArray();
    AmpModelSlotArray (const AmpModelSlotArray&) = delete;
    AmpModelSlotArray& operator= (const AmpModelSlotArray&) = delete;

    AmpModelSlot& operator[] (size_t index) noexcept { return *slots[index]; }
    const AmpModelSlot& operator[] (size_t index) const noexcept { return *slots[index]; }
    static constexpr size_t size() noexcept { return kSize; }

private:
    std::array<std::optional<AmpModelSlot>, kSize> slots;
};
} // namespace zalmor::dsp
