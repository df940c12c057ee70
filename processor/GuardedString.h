#pragma once

// A string several threads read and replace (the custom response's path: written by loads on the
// message, state or prepare thread, read by the host's save). Never used on the audio thread.

#include <juce_core/juce_core.h>

namespace zalmor
{
class GuardedString
{
public:
    juce::String get() const
    {
        const juce::ScopedLock held (lock);
        return value;
    }

    void set (const juce::String& newValue)
    {
        const juce::ScopedLock held (lock);
        value = newValue;
    }

    bool isEmpty() const { return get().isEmpty(); }

private:
    juce::CriticalSection lock;
    juce::String value;
};
} // namespace zalmor
