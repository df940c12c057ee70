#pragma once

// Cabinet convolution engines: creating them on the one message queue they all share, and freeing the
// ones taken out of use only after the audio thread has let go of them. Creating, loading and freeing
// run on the message thread, the host's state thread or in prepare; tryResetEngine runs on the audio thread.

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zalmor
{
using ConvolutionEngine = juce::dsp::Convolution;

// The shared background queue. Its push side takes one producer at a time, and pushes come from every
// thread that loads a response and from the audio thread when it resets an engine, so every push goes
// through pushLock: loaders wait for it, the audio thread only tries it and never waits.
class SharedConvolutionQueue
{
public:
    SharedConvolutionQueue();

    // A new engine on this queue holding the response, prepared for the given process spec when its rate and block
    // size are above 0 (the engine then holds its response at once, built on the calling thread).
    std::shared_ptr<ConvolutionEngine> createEngine (juce::AudioBuffer<float>&& response, double responseRate,
                                                     const juce::dsp::ProcessSpec& spec);

    // Prepares an engine for a new spec; message thread, audio stopped.
    void prepareEngine (ConvolutionEngine& engine, const juce::dsp::ProcessSpec& spec);

    // Clears the engine's history without allocating. Audio thread; false when a loader holds the push
    // side right now, and the caller tries again later.
    bool tryResetEngine (ConvolutionEngine& engine) noexcept;

private:
    juce::dsp::ConvolutionMessageQueue queue;
    juce::SpinLock pushLock;
};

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
