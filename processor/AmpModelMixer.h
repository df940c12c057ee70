#pragma once

// The capture mixer of one chunk: runs each audible capture of the current window through its slot,
// lines the captures of a bank up by their alignment delays and blends them with gains that ramp
// from the previous weights to the new ones. Made on the audio thread per chunk; allocates nothing.

#include "processor/PluginProcessor.h"
#include "processor/GainCurves.h"

#include <algorithm>
#include <array>
#include <cstring>

// Runs the audible captures of the current window on one channel and blends them with gains ramping
// from the previous weights to the new ones across the chunk.
class AmpModelMixer
{
public:
    AmpModelMixer (ZALMORAudioProcessor& processorToUse, juce::AudioBuffer<float>& chunkToUse,
                   const std::array<float, 3>& previous, const std::array<float, 3>& next, int numSamples, bool bankOn,
                   bool boostOn) noexcept
        : processor (processorToUse), chunk (chunkToUse), previousWeights (previous), newWeights (next), n (numSamples),
          group (zalmor::captureGroup (bankOn, boostOn))
    {
    }

    // Reads n samples of input (which may be the output channel itself) and writes the blend.
    void processChannel (const float* input, int outputChannel, bool right) noexcept
    {
        auto& window = *processor.currentWindow;
        std::array<bool, 3> used {};

        for (size_t i = 0; i < 3; ++i)
        {
            const auto& entry = window.entries[i];
            auto* network = right ? entry.modelRight.get() : entry.model.get();
            if (network == nullptr || ! (std::max (previousWeights[i], newWeights[i]) > 1.0e-6f))
                continue;

            auto* scratch = processor.slotScratch[i].getWritePointer (0);
            std::copy (input, input + n, scratch);
            const auto slot = static_cast<size_t> (processor.slotMap[i]);
            (right ? processor.ampSlotsRight : processor.ampSlots)[slot].process (*network, scratch, n);

            const int step = entry.profile;
            const int delay = zalmor::captureAlignmentDelay (group, step);
            if (step >= 1 && step <= 9 && delay > 0)
                delayThroughHistory (scratch, delay, processor.alignmentHistory[right ? 1 : 0][step - 1]);
            used[i] = true;
        }

        auto* out = chunk.getWritePointer (outputChannel);
        std::fill (out, out + n, 0.0f);
        for (size_t i = 0; i < 3; ++i)
        {
            if (! used[i])
                continue;
            const auto* scratch = processor.slotScratch[i].getReadPointer (0);
            const float from = previousWeights[i];
            const float step = (newWeights[i] - from) / static_cast<float> (std::max (1, n));
            for (int k = 0; k < n; ++k)
                out[k] += scratch[k] * (from + static_cast<float> (k) * step);
        }
    }

private:
    // Holds the samples back by `delay`: the chunk's last samples wait in the history for the next one.
    void delayThroughHistory (float* samples, int delay, float* history) const noexcept
    {
        float joined[2 * zalmor::kMaxAlignmentDelay];
        if (n >= delay)
        {
            float tail[zalmor::kMaxAlignmentDelay];
            std::copy (samples + n - delay, samples + n, tail);
            std::memmove (samples + delay, samples, sizeof (float) * (size_t) (n - delay));
            std::copy (history, history + delay, samples);
            std::copy (tail, tail + delay, history);
            return;
        }
        std::copy (history, history + delay, joined);
        std::copy (samples, samples + n, joined + delay);
        std::copy (joined, joined + n, samples);
        std::copy (joined + n, joined + n + delay, history);
    }

    ZALMORAudioProcessor& processor;
    juce::AudioBuffer<float>& chunk;
    const std::array<float, 3>& previousWeights;
    const std::array<float, 3>& newWeights;
    int n;
    int group;
};
