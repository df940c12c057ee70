#pragma once

// Cabinet convolution engines: making them, and freeing the ones taken out of use only after the audio
// thread has let go of them. Making, preparing and freeing run on the message thread, the host's state
// thread or in prepare; the audio thread only processes and resets engines, which never allocates or waits.

#include "dsp/ConvolutionEngine.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zalmor
{
using ConvolutionEngine = dsp::ConvolutionEngine;

// A new engine holding the response, prepared for the rate and block size when both are above 0.
std::shared_ptr<ConvolutionEngine> makeConvolutionEngine (juce::AudioBuffer<float>&& response, double responseRate,
                                                          double sampleRate, int maximumBlockSize);

// Engines replaced on the message side, each kept until the audio thread has acknowledged a generation
// at or after the one that replaced it. A 25 ms timer frees them and stops once the list is empty.
class RetiredEngines : private juce::Timer
{
public:
    explicit RetiredEngines (const std::atomic<std::uint64_t>& acknowledgedGeneration);
    ~RetiredEngines() override;

    void retire (std::shared_ptr<ConvolutionEngine> engine, std::uint64_t replacedAtGeneration);

    // Frees what the audio thread has let go of; everything when the audio thread is stopped.
    void freeAcknowledged();
    void freeAll();

    size_t size() const;

private:
    void timerCallback() override;

    struct Entry
    {
        std::uint64_t generation;
        std::shared_ptr<ConvolutionEngine> engine;
    };

    const std::atomic<std::uint64_t>& acknowledged;
    juce::CriticalSection lock;
    std::vector<Entry> entries;
};
} // namespace zalmor
