#pragma once

// Small helpers the processor-level tests share: setting and reading a parameter in its own units,
// and filling a buffer with seeded noise.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace zalmor::testing
{
inline void setParameter (ZALMORAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The parameter's value in its own units (dB, steps, 0..1), as the host shows it; NaN, which no
// comparison accepts, for an unknown ID.
inline float valueOf (ZALMORAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue())
                                : std::numeric_limits<float>::quiet_NaN();
}

// The value the audio thread reads (the parameter's raw atomic), without the host's normalising round trip.
inline float rawValueOf (ZALMORAudioProcessor& processor, juce::StringRef id)
{
    auto* value = processor.valueTreeState.getRawParameterValue (id);
    EXPECT_NE (value, nullptr) << juce::String (id);
    return value != nullptr ? value->load() : std::numeric_limits<float>::quiet_NaN();
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude, int numSamples = -1)
{
    const int n = numSamples < 0 ? buffer.getNumSamples() : numSamples;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < n; ++i)
            buffer.setSample (channel, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
}
} // namespace zalmor::testing
