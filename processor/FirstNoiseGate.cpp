// The first noise gate: the level trigger and gain run in double precision on copies of the
// processed channels; the scratch memory is sized in prepare so the audio thread never allocates.
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

float ZALMORAudioProcessor::gateThresholdDb() const noexcept
{
    // An infinite or NaN threshold would leave the trigger's state stuck closed for good.
    const float threshold = gateValue->load (std::memory_order_relaxed);
    return std::isfinite (threshold) ? std::clamp (threshold, -100.0f, 0.0f) : -100.0f;
}

void ZALMORAudioProcessor::configureFirstGate()
{
    const float threshold = gateThresholdDb();
    if (sampleRate == lastGateSampleRate && std::abs (threshold - lastGateThresholdDb) < 0.0001f)
        return;

    gateTrigger.SetParams (dsp::noise_gate::TriggerParams (0.01, threshold, 0.1, 0.005, 0.01, 0.05));
    gateTrigger.SetSampleRate (sampleRate);
    lastGateThresholdDb = threshold;
    lastGateSampleRate = sampleRate;
}

void ZALMORAudioProcessor::prepareFirstGate (int block)
{
    gateTrigger.AddListener (&gateGain);
    lastGateThresholdDb = 1000.0f;
    lastGateSampleRate = 0.0;
    configureFirstGate();

    channelPointers.assign (2, nullptr);
    gateScratch.assign (2, std::vector<double> (static_cast<size_t> (block), 0.0));
    for (size_t channel = 0; channel < 2; ++channel)
        channelPointers[channel] = gateScratch[channel].data();

    // The gate grows its own buffers on first use; one silent block of the largest shape sizes
    // them here instead of on the audio thread.
    gateTrigger.Process (channelPointers.data(), 2, static_cast<size_t> (block));
    gateGain.Process (channelPointers.data(), 2, static_cast<size_t> (block));
}

void ZALMORAudioProcessor::releaseFirstGate()
{
    channelPointers.clear();
    gateScratch.clear();
}

void ZALMORAudioProcessor::runFirstGate (juce::AudioBuffer<float>& chunk, int processed, int n)
{
    if (channelPointers.size() < 2 || processed < 1 || static_cast<size_t> (n) > gateScratch[0].size())
        return;

    configureFirstGate();

    const auto channels = static_cast<size_t> (std::min (processed, 2));
    for (size_t channel = 0; channel < channels; ++channel)
    {
        const float* source = chunk.getReadPointer (static_cast<int> (channel));
        double* scratch = gateScratch[channel].data();
        for (int i = 0; i < n; ++i)
            scratch[i] = source[i];
    }

    gateTrigger.Process (channelPointers.data(), channels, static_cast<size_t> (n));
    double** gated = gateGain.Process (channelPointers.data(), channels, static_cast<size_t> (n));

    for (size_t channel = 0; channel < channels; ++channel)
    {
        float* destination = chunk.getWritePointer (static_cast<int> (channel));
        for (int i = 0; i < n; ++i)
            destination[i] = static_cast<float> (gated[channel][i]);
    }
}
