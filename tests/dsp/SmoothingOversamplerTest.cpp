#include "dsp/Oversampler.h"
#include "dsp/Smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zalmor::dsp;

TEST (Smoothing, CoefficientForATimeConstant)
{
    EXPECT_NEAR (smoothingCoefficient (0.015, 48000.0), std::exp (-66.666664 / 48000.0), 1.0e-7);
    EXPECT_NEAR (smoothingCoefficient (0.09, 44100.0), std::exp (-11.111111 / 44100.0), 1.0e-7);
    EXPECT_EQ (smoothingCoefficient (0.0, 48000.0), 0.0f);
}

// Every glide must end exactly on its target, also where the remaining step falls below the float
// spacing around the target before it falls below the snap threshold (slow glides at high rates).
TEST (Smoothing, EveryGlideLandsExactlyOnItsTarget)
{
    struct Case
    {
        double seconds, rate;
        float from, to;
    };
    for (const auto& c : { Case { 0.015, 48000.0, 0.0f, 1.0f }, Case { 0.015, 48000.0, 1.0f, 0.0f },
                           Case { 0.008, 44100.0, 0.0f, 1.0f }, Case { 0.09, 192000.0, 0.0f, 1.0f },
                           Case { 0.025, 384000.0, 0.2f, 4.0f }, Case { 0.02, 96000.0, 0.5f, -0.75f },
                           Case { 0.09, 384000.0, 1.0f, 0.25f } })
    {
        SCOPED_TRACE (std::to_string (c.seconds) + " s at " + std::to_string (c.rate) + " Hz toward " + std::to_string (c.to));
        const float coef = smoothingCoefficient (c.seconds, c.rate);
        float current = c.from;
        const int limit = static_cast<int> (30.0 * c.seconds * c.rate);
        int steps = 0;
        for (; steps < limit && current != c.to; ++steps)
        {
            const float before = current;
            smoothingStep (current, c.to, coef);
            ASSERT_LE (std::abs (current - c.to), std::abs (before - c.to)); // never overshoots or retreats
            if (steps + 1 == static_cast<int> (c.seconds * c.rate)) // one time constant
            {
                EXPECT_NEAR (current - c.to, (c.from - c.to) * std::exp (-1.0), 1.0e-3 * std::abs (c.from - c.to));
            }
        }
        EXPECT_EQ (current, c.to) << "after " << steps << " steps";
    }
}

namespace
{
// Delay in samples of a low sine through the oversampler and back, from its phase on the last stretch.
double measuredDelay (juce::dsp::Oversampling<float>& os, int blockSize)
{
    constexpr double freq = 60.0, fs = 48000.0;
    const double w = 2.0 * juce::MathConstants<double>::pi * freq / fs;
    const int total = 48000;
    std::vector<float> out (static_cast<size_t> (total));
    juce::AudioBuffer<float> buffer (1, blockSize);
    for (int start = 0; start + blockSize <= total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, static_cast<float> (std::sin (w * (start + i))));
        juce::dsp::AudioBlock<float> block (buffer);
        os.processSamplesUp (block);
        os.processSamplesDown (block);
        for (int i = 0; i < blockSize; ++i)
            out[static_cast<size_t> (start + i)] = buffer.getSample (0, i);
    }
    double s = 0.0, c = 0.0;
    const int from = total / 2, to = from + static_cast<int> (std::round (fs / freq)) * 20;
    for (int n = from; n < to; ++n)
    {
        s += out[static_cast<size_t> (n)] * std::sin (w * n);
        c += out[static_cast<size_t> (n)] * std::cos (w * n);
    }
    return -std::atan2 (c, s) / w; // out ~ sin(w (n - d)) gives atan2(c, s) = -w d
}
} // namespace

TEST (Oversampler, FactorChannelsAndFractionalLatency)
{
    for (int order : { 1, 2, 3 })
    {
        std::unique_ptr<juce::dsp::Oversampling<float>> os;
        createOversampler (os, 2, 256, order);
        ASSERT_NE (os, nullptr);
        EXPECT_EQ (os->getOversamplingFactor(), static_cast<size_t> (1 << order));

        createOversampler (os, 1, 256, order); // replaces the two-channel one

        const double reported = os->getLatencyInSamples();
        EXPECT_GT (reported, 0.5) << "order " << order;
        // No integer-latency compensation: the polyphase IIR delay stays fractional.
        EXPECT_GT (std::abs (reported - std::round (reported)), 1.0e-3) << "order " << order;
        EXPECT_NEAR (measuredDelay (*os, 256), reported, 0.05) << "order " << order;
    }
}
