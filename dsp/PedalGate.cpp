#include "dsp/PedalGate.h"

#include "dsp/Snap.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
void GateDetector::prepare (double newSampleRate) noexcept
{
    sampleRate = static_cast<float> (newSampleRate);
    attackCoef = static_cast<float> (std::exp (-1000.0 / newSampleRate));
    releaseCoef = static_cast<float> (std::exp (-8.333333 / newSampleRate));
    envelope = 0.0f;
}

void GateDetector::setTimes (float attackMs, float releaseMs) noexcept
{
    const auto coefFor = [this] (float ms) {
        return static_cast<float> (std::exp (-1.0 / (std::max (ms, 0.01f) * 0.001 * sampleRate)));
    };
    attackCoef = coefFor (attackMs);
    releaseCoef = coefFor (releaseMs);
}

void PedalGate::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = static_cast<float> (newSampleRate);
    detector.prepare (newSampleRate);
    detector.setTimes (0.8f, 40.0f);

    gainAttackCoef = static_cast<float> (std::exp (-1.0 / (newSampleRate * 0.0015)));
    gainReleaseCoef = static_cast<float> (std::exp (-1.0 / (newSampleRate * 0.11)));
    holdSamples = static_cast<int> (newSampleRate * 0.05);

    gains.resize (static_cast<size_t> (std::max (1, maxBlockSize)), 1.0f);
    reset();
}

void PedalGate::reset() noexcept
{
    detector.envelope = 0.0f;
    gain = 1.0f;
    target = 1.0f;
    holdCounter = 0;
}

void PedalGate::computeGains (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // Never write past the prepared gains, whatever the caller passes.
    const int n = std::min (numSamples, static_cast<int> (gains.size()));
    if (n <= 0)
        return;

    if (! active)
    {
        for (int i = 0; i < n; ++i)
        {
            gain = (gain - 1.0f) * gainAttackCoef + 1.0f;
            gains[static_cast<size_t> (i)] = gain;
        }
        target = 1.0f;
        holdCounter = 0;
        return;
    }

    const int channels = buffer.getNumChannels();
    const int available = buffer.getNumSamples();
    const float* left = channels > 0 ? buffer.getReadPointer (0) : nullptr;
    const float* right = channels > 1 ? buffer.getReadPointer (1) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        float x = 0.0f;
        if (i < available)
        {
            if (left != nullptr)
                x = std::abs (left[i]);
            if (right != nullptr)
                x = std::max (x, std::abs (right[i]));
        }

        auto& env = detector.envelope;
        env = snapToZero ((env - x) * (env < x ? detector.attackCoef : detector.releaseCoef) + x);

        if (env > openThreshold)
        {
            target = 1.0f;
            holdCounter = holdSamples;
        }
        else if (env < closeThreshold || holdCounter > 0)
        {
            if (holdCounter > 0)
                --holdCounter;
            else
                target = 0.0f;
        }

        gain = snapToZero ((gain - target) * (target > gain ? gainAttackCoef : gainReleaseCoef) + target);
        gains[static_cast<size_t> (i)] = gain;
    }
}

void PedalGate::applyGains (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept
{
    if (numSamples <= 0 || gains.size() < static_cast<size_t> (numSamples))
        return;
    const int n = std::min (numSamples, buffer.getNumSamples());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            samples[i] *= gains[static_cast<size_t> (i)];
    }
}
} // namespace zalmor::dsp
