// The neural amplifier section of a chunk: pre gain, the boost halves around the captures, the voicing
// and tone filters, the loudness compensation and the model level trim. Audio thread only.
#include "processor/PluginProcessor.h"

#include "processor/AmpModelMixer.h"

#include "processor/GainCurves.h"
#include "processor/GainRamp.h"

#include <algorithm>
#include <cmath>

namespace
{
// out = (1 - m) dry + m boosted, with m ramping from `from` by `step` per sample.
void mixBoosted (float* dry, const float* boosted, int n, float from, float step) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float m = from + static_cast<float> (i) * step;
        dry[i] = (1.0f - m) * dry[i] + m * boosted[i];
    }
}
// What the captures, and the boost half feeding them, hear when they run once for all channels:
// each processed channel scaled by 1 / channels and summed.
void averageChannels (const juce::AudioBuffer<float>& chunk, int processed, float* mean, int n) noexcept
{
    // With no processed channels the divisor is held at 1 and the mean stays silent.
    const float scale = 1.0f / static_cast<float> (std::max (1, processed));
    std::fill (mean, mean + n, 0.0f);
    for (int c = 0; c < processed; ++c)
    {
        const auto* samples = chunk.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            mean[i] += scale * samples[i];
    }
}
} // namespace

// Runs one half of the boost on a copy in boostWorkBuffer and crossfades it with the dry chunk. It
// reads boostMix but does not change it, so the pre and post halves of a chunk follow the same
// ramp; the caller moves it afterwards.
void ZALMORAudioProcessor::processBoostHalf (juce::AudioBuffer<float>& chunk, int processed, bool trueStereo, bool pre,
                                             float mixTarget) noexcept
{
    const int n = chunk.getNumSamples();
    // The ramp starts exactly at boostMix and its last sample stops one step short of the target,
    // where the next chunk picks up.
    const float step = (mixTarget - boostMix) / static_cast<float> (std::max (1, n));
    auto* work = boostWorkBuffer.getWritePointer (0);

    const auto run = [&] (zalmor::dsp::BoostStage& stage)
    {
        if (pre)
            stage.processPreAmp (work, n);
        else
            stage.processPostAmp (work, n);
    };

    if (trueStereo)
    {
        // Both channels in one pass, each through its own stage.
        auto* left = chunk.getWritePointer (0);
        auto* right = chunk.getWritePointer (1);
        auto* workRight = boostWorkBuffer.getWritePointer (1);
        std::copy (left, left + n, work);
        std::copy (right, right + n, workRight);
        if (pre)
            zalmor::dsp::BoostStage::processPreAmpPair (boostStages[0], boostStages[1], work, workRight, n);
        else
            zalmor::dsp::BoostStage::processPostAmpPair (boostStages[0], boostStages[1], work, workRight, n);
        mixBoosted (left, work, n, boostMix, step);
        mixBoosted (right, workRight, n, boostMix, step);
        return;
    }

    // Each channel keeps its own dry part here and receives the same boosted mean, so the channels
    // may still differ until the captures run.
    if (pre)
    {
        // The captures run on the mean of the channels; so does the boost feeding them.
        averageChannels (chunk, processed, work, n);
        run (boostStages[0]);
        for (int c = 0; c < processed; ++c)
            mixBoosted (chunk.getWritePointer (c), work, n, boostMix, step);
        return;
    }

    // After the captures a mono path has the same signal in every channel, so only channel 0 is
    // processed and then copied over the rest.
    auto* samples = chunk.getWritePointer (0);
    std::copy (samples, samples + n, work);
    run (boostStages[0]);
    mixBoosted (samples, work, n, boostMix, step);
    for (int c = 1; c < chunk.getNumChannels(); ++c)
        chunk.copyFrom (c, 0, chunk, 0, 0, n);
}

// preGain, boostMix, windowWeights and modelTrimGain hold the values where the last chunk's ramps
// ended, and each moves to its new target only after this chunk has used it. currentWindow must be
// set before the call, since it is dereferenced at once.
void ZALMORAudioProcessor::processAmplifierSection (juce::AudioBuffer<float>& chunk, int processed, float windowGain,
                                                    bool& monoCopy) noexcept
{
    const int n = chunk.getNumSamples();
    const int chunkChannels = chunk.getNumChannels();
    const auto& window = *currentWindow;

    // Pre gain.
    const float preTarget = preGainCache.getGain (preValue->load (std::memory_order_relaxed));
    for (int c = 0; c < processed; ++c)
        zalmor::applyGainRamp (chunk.getWritePointer (c), n, preGain, preTarget);
    preGain = preTarget;

    const bool trueStereo = runsTrueStereo (processed);

    // Boost amount: glides toward 0.25 while the window's captures are the boosted ones.
    const float boostTarget = window.boost ? 0.25f : 0.0f;
    // The mix heads for fully on or fully off within one chunk, while the boost amount glides over
    // several.
    const float mixTarget = boostTarget > 0.0f ? 1.0f : 0.0f;
    // Once an unboosted window takes over, the boost keeps running until its amount has died away,
    // which leaves room for the mix to ramp down to 0.
    const bool boostRuns = boostTarget > 0.0f || smoothedBoost > 0.0001f;
    if (boostRuns)
    {
        // Each chunk covers 35 percent of the remaining distance whatever its length: from 0
        // toward 0.25 the first gives 0.0875, the second about 0.144.
        smoothedBoost += (boostTarget - smoothedBoost) * 0.35f;
        // Without this snap the glide would only creep up on its target; from 0.25 down to 0 it
        // ends after 19 chunks.
        if (std::abs (smoothedBoost - boostTarget) < 0.0001f)
            smoothedBoost = boostTarget;
        for (auto& stage : boostStages)
        {
            stage.previousAmount = stage.amount;
            const float x = std::clamp (smoothedBoost, 0.0f, 1.0f);
            // Filters are recomputed only when the amount has really moved, so a settled boost
            // costs no updates.
            if (std::abs (x - stage.amount) >= 0.0001f)
            {
                stage.amount = x;
                stage.updateFilters();
            }
        }
        processBoostHalf (chunk, processed, trueStereo, true, mixTarget);
    }

    // Captures.
    const auto newWeights = zalmor::computeProfileWeights (window, windowGain);
    // The mixer keeps references to both weight arrays, so windowWeights must stay untouched until
    // every channel has been processed.
    AmpModelMixer mixer (*this, chunk, windowWeights, newWeights, n, window.bank, window.boost);
    if (trueStereo)
    {
        // Input and output may be the same channel because the mixer copies the input to scratch
        // before it clears the output.
        mixer.processChannel (chunk.getReadPointer (0), 0, false);
        mixer.processChannel (chunk.getReadPointer (1), 1, true);
    }
    else
    {
        // The mean goes to a separate buffer, and the captures run once on it, with the result
        // then copied to the other channels.
        auto* mono = monoWorkBuffer.getWritePointer (0);
        averageChannels (chunk, processed, mono, n);
        mixer.processChannel (mono, 0, false);
        for (int c = 1; c < chunkChannels; ++c)
            chunk.copyFrom (c, 0, chunk, 0, 0, n);
        monoCopy = true;
    }
    windowWeights = newWeights;

    if (boostRuns)
    {
        processBoostHalf (chunk, processed, trueStereo, false, mixTarget);
        // A full mix lowers the level by 0.6 dB, a factor of about 0.933, and no mix leaves it
        // unchanged.
        const float level = std::pow (10.0f, 0.05f * (-0.6f * boostMix));
        for (int c = 0; c < chunkChannels; ++c)
            chunk.applyGain (c, 0, n, level);
        // Moved only now, because both boost halves and the level above read the value the chunk
        // started from.
        boostMix = mixTarget;
    }

    // Voicing and tone.
    toneStack.update (eqLowValue->load (std::memory_order_relaxed), eqMidValue->load (std::memory_order_relaxed),
                      eqHighValue->load (std::memory_order_relaxed), tightValue->load (std::memory_order_relaxed),
                      tameValue->load (std::memory_order_relaxed), presenceValue->load (std::memory_order_relaxed),
                      depthValue->load (std::memory_order_relaxed), sampleRate);
    if (! monoCopy && chunkChannels > 1)
        toneStack.processStereo (chunk.getWritePointer (0), chunk.getWritePointer (1), n);
    else
        toneStack.processChannel (0, chunk.getWritePointer (0), n);

    // With monoCopy set, tone, compensation and trim touch channel 0 alone, so the other channels
    // no longer match it when this returns.
    const int levelChannels = monoCopy ? 1 : chunkChannels;
    // A missing irEnableValue counts as switched on.
    toneStack.applyCompensation (chunk, levelChannels, irEnableValue == nullptr || irEnableValue->load (std::memory_order_relaxed) > 0.5f);

    // Model level trim.
    const float trimTarget = modelTrimCache.getGain (zalmor::ampModelLevelDb (window.bank, window.boost, windowGain) - 2.3f);
    // The trim target follows the level curve at the window gain, less 2.3 dB, and is reached by a
    // ramp from the last chunk's gain.
    for (int c = 0; c < levelChannels; ++c)
        zalmor::applyGainRamp (chunk.getWritePointer (c), n, modelTrimGain, trimTarget);
    modelTrimGain = trimTarget;
}
