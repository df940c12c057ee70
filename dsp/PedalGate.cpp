#include "dsp/PedalGate.h"

#include "dsp/PedalKernels.h"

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

    // The states live in locals through the loops: written through the gains' pointer, members would be
    // reloaded and stored on every sample. The flushes take the predicted branch, off the recurrences.
    float* out = gains.data();
    float g = gain;
    if (! active)
    {
        // At unity the glide stays there: (1 - 1) * coef + 1 is 1.
        if (g == 1.0f)
            std::fill (out, out + n, 1.0f);
        else
            for (int i = 0; i < n; ++i)
            {
                g = (g - 1.0f) * gainAttackCoef + 1.0f;
                out[i] = g;
            }
        gain = g;
        target = 1.0f;
        holdCounter = 0;
        return;
    }

    const int channels = buffer.getNumChannels();
    const int available = channels > 0 ? std::min (n, buffer.getNumSamples()) : 0;
    const float* left = channels > 0 ? buffer.getReadPointer (0) : nullptr;
    const float* right = channels > 1 ? buffer.getReadPointer (1) : nullptr;

    const float attack = detector.attackCoef, release = detector.releaseCoef;
    const float open = openThreshold, close = closeThreshold;
    const float gainAttack = gainAttackCoef, gainRelease = gainReleaseCoef;
    const int hold = holdSamples;
    float env = detector.envelope;
    float goal = target;
    int counter = holdCounter;
    // Samples from..to of the input x(i): while the gate is open and settled (target and gain 1, where the
    // gain's step (1 - 1) * coef + 1 leaves it) only the detector runs, until it decides to close.
    const auto run = [&] (int from, int to, auto x)
    {
        int i = from;
        bool measured = false; // the detector has taken sample i already (the one that closes)
        if (goal == 1.0f && g == 1.0f)
            for (; i < to; ++i)
            {
                const float v = x (i);
                env = pedalkernels::snapOf ((env - v) * (env < v ? attack : release) + v);
                if (env > open)
                    counter = hold;
                else if (counter > 0)
                    --counter;
                else if (env < close)
                {
                    measured = true;
                    break;
                }
                out[i] = 1.0f;
            }
        for (; i < to; ++i)
        {
            if (! measured)
            {
                const float v = x (i);
                env = pedalkernels::snapOf ((env - v) * (env < v ? attack : release) + v);
            }
            measured = false;

            if (env > open)
            {
                goal = 1.0f;
                counter = hold;
            }
            else if (env < close || counter > 0)
            {
                if (counter > 0)
                    --counter;
                else
                    goal = 0.0f;
            }

            g = pedalkernels::snapOf ((g - goal) * (goal > g ? gainAttack : gainRelease) + goal);
            out[i] = g;
        }
    };
    // The louder channel of the samples there are, silence after them.
    if (right != nullptr)
        run (0, available, [&] (int i) { return std::max (std::abs (left[i]), std::abs (right[i])); });
    else
        run (0, available, [&] (int i) { return std::abs (left[i]); });
    run (available, n, [] (int) { return 0.0f; });
    detector.envelope = env;
    target = goal;
    holdCounter = counter;
    gain = g;
}

void PedalGate::applyGains (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept
{
    if (numSamples <= 0 || gains.size() < static_cast<size_t> (numSamples))
        return;
    const int n = std::min (numSamples, buffer.getNumSamples());
    const float* g = gains.data();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* __restrict samples = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            samples[i] *= g[i];
    }
}
} // namespace zalmor::dsp
