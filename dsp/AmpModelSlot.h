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
    // The anti-alias pairs' designs; each pair's states (two sections of two) are kept below and run
    // through both sections sample by sample.
    juce::dsp::IIR::Filter<float> hostInputFilter1, hostInputFilter2;
    juce::dsp::IIR::Filter<float> hostOutputFilter1, hostOutputFilter2;
    juce::dsp::IIR::Filter<float> modelOutputFilter1, modelOutputFilter2;
    using PairStates = std::array<std::array<float, 2>, 2>;
    PairStates hostInputStates {}, hostOutputStates {}, modelOutputStates {};
    bool filterAtHostRate = false;
    bool filterAtModelRate = false;
    SampleFifo inputFifo;
    SampleFifo outputFifo;
    std::vector<float> modelBuffer;
    // Added delay in host samples: what an impulse through a delay-free network actually shows, and the same
    // rounded to whole samples.
    double exactLatency = 0.0;
    int latency = 0;

    void prepare (double sampleRate, int maxBlockSize);

    // Drops all audio in flight; output restarts after the same delay as after prepare.
    void reset() noexcept;

    // Replaces the samples by the capture's output; numSamples must not exceed the prepared block size.
    void process (nam::DSP& model, float* samples, int numSamples) noexcept;

private:
    // Zeros queued ahead of the network's output, so the first read after prepare or reset already
    // succeeds for any block size and the delay never depends on how the audio was cut into blocks.
    int primingSamples() const noexcept;
    void prime() noexcept;
    void resetFilters() noexcept;
    double measuredDelay() const;
};

// The two sections over a block in place, each sample through both: the samples of JUCE's block form run on
// the first and then on the second (transposed direct form II, the states flushed at the end of the block).
void filterSectionPair (const juce::dsp::IIR::Filter<float>& first, const juce::dsp::IIR::Filter<float>& second,
                        AmpModelSlot::PairStates& states, float* samples, int numSamples) noexcept;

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
