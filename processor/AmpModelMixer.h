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
        auto& slots = right ? processor.ampSlotsRight : processor.ampSlots;
        std::array<bool, 3> used {};
        std::array<nam::DSP*, 3> networks {};

        for (size_t i = 0; i < 3; ++i)
        {
            const auto& entry = window.entries[i];
            networks[i] = right ? entry.modelRight.get() : entry.model.get();
            used[i] = networks[i] != nullptr && std::max (previousWeights[i], newWeights[i]) > 1.0e-6f;
        }

        // The captures hear the same input: a slot whose input side is that of one run before it in this
        // block copies that slot's resampled input instead of working it out again (the same samples).
        std::array<int, 3> inputFrom { -1, -1, -1 };
        for (size_t i = 1; i < 3; ++i)
            for (size_t j = 0; j < i && used[i]; ++j)
                if (used[j] && inputFrom[j] < 0 && slots[slotOf (i)].inputMatches (slots[slotOf (j)]))
                {
                    inputFrom[i] = static_cast<int> (j);
                    break;
                }

        for (size_t i = 0; i < 3; ++i)
        {
            if (! used[i])
                continue;
            const auto& entry = window.entries[i];
            auto* scratch = processor.slotScratch[i].getWritePointer (0);
            if (inputFrom[i] >= 0)
                slots[slotOf (i)].processWithInputOf (slots[slotOf (static_cast<size_t> (inputFrom[i]))], *networks[i], scratch, n);
            else
            {
                std::copy (input, input + n, scratch);
                slots[slotOf (i)].process (*networks[i], scratch, n);
            }

            const int step = entry.profile;
            const int delay = zalmor::captureAlignmentDelay (group, step);
            if (step >= 1 && step <= 9 && delay > 0)
                delayThroughHistory (scratch, delay, processor.alignmentHistory[right ? 1 : 0][step - 1]);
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
    size_t slotOf (size_t entry) const noexcept { return static_cast<size_t> (processor.slotMap[entry]); }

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
