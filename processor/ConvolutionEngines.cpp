#include "processor/ConvolutionEngines.h"

namespace zalmor
{
SharedConvolutionQueue::SharedConvolutionQueue() : queue (1000) {}

std::shared_ptr<ConvolutionEngine> SharedConvolutionQueue::createEngine (juce::AudioBuffer<float>&& response,
                                                                          double responseRate,
                                                                          const juce::dsp::ProcessSpec& spec)
{
    auto engine = std::make_shared<ConvolutionEngine> (queue);
    {
        const juce::SpinLock::ScopedLockType pushing (pushLock);
        engine->loadImpulseResponse (std::move (response), responseRate, ConvolutionEngine::Stereo::yes,
                                     ConvolutionEngine::Trim::no, ConvolutionEngine::Normalise::no);
    }
    if (spec.sampleRate > 0.0 && spec.maximumBlockSize > 0)
        prepareEngine (*engine, spec);
    return engine;
}

void SharedConvolutionQueue::prepareEngine (ConvolutionEngine& engine, const juce::dsp::ProcessSpec& spec)
{
    // Preparing runs the queue's waiting loads on this thread and pushes nothing itself.
    engine.prepare (spec);
}

bool SharedConvolutionQueue::tryResetEngine (ConvolutionEngine& engine) noexcept
{
    const juce::SpinLock::ScopedTryLockType pushing (pushLock);
    if (! pushing.isLocked())
        return false;
    engine.reset();
    return true;
}

RetiredEngines::RetiredEngines (const std::atomic<std::uint64_t>& acknowledgedGeneration)
    : acknowledged (acknowledgedGeneration)
{
}

RetiredEngines::~RetiredEngines()
{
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
