/*
 * Makes convolution engines and keeps replaced ones alive until the audio thread has moved on.
 * retire lists an engine with its generation and starts the timer. Each tick frees the entries the
 * acknowledged counter has reached, and the timer stops when none are left.
 */
#include "processor/ConvolutionEngines.h"

namespace zalmor
{
std::shared_ptr<ConvolutionEngine> makeConvolutionEngine (juce::AudioBuffer<float>&& response, double responseRate,
                                                          double sampleRate, int maximumBlockSize)
{
    auto engine = std::make_shared<ConvolutionEngine>();
    engine->loadImpulseResponse (std::move (response), responseRate);
    // Before the rate and block size are known, the engine only holds its response and must be
    // prepared later.
    if (sampleRate > 0.0 && maximumBlockSize > 0)
        engine->prepare (sampleRate, maximumBlockSize);
    return engine;
}

RetiredEngines::RetiredEngines (const std::atomic<std::uint64_t>& acknowledgedGeneration)
    : acknowledged (acknowledgedGeneration)
{
}

RetiredEngines::~RetiredEngines()
{
    // Stops the callback before the list and lock it uses are destroyed.
    stopTimer();
}

void RetiredEngines::retire (std::shared_ptr<ConvolutionEngine> engine, std::uint64_t replacedAtGeneration)
{
    if (engine == nullptr)
        return;
    {
        const juce::ScopedLock held (lock);
        entries.push_back ({ replacedAtGeneration, std::move (engine) });
    }
    startTimer (25);
}

void RetiredEngines::freeAcknowledged()
{
    std::vector<Entry> freed;
    {
        const juce::ScopedLock held (lock);
        const auto seen = acknowledged.load (std::memory_order_acquire);
        for (auto it = entries.begin(); it != entries.end();)
        {
            // An entry tagged 7 is freed once 7 or a later generation is acknowledged.
            if (it->generation <= seen)
            {
                freed.push_back (std::move (*it));
                it = entries.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    // The engines die here, outside the lock.
}

void RetiredEngines::freeAll()
{
    // Declared before the lock, so it is destroyed after the lock is released and the engines die
    // outside it.
    std::vector<Entry> freed;
    const juce::ScopedLock held (lock);
    freed.swap (entries);
}

size_t RetiredEngines::size() const
{
    const juce::ScopedLock held (lock);
    return entries.size();
}

void RetiredEngines::timerCallback()
{
    freeAcknowledged();
    if (size() == 0)
        stopTimer();
}
} // namespace zalmor
