#include "dsp/LagrangeResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using zalmor::dsp::LagrangeResampler;

namespace
{
struct Case
{
    double ratio;
    std::vector<int> calls; // outputs per call, repeated until the input runs out
};

// The capture slots' ratios (44.1, 96 and 8 kHz against 48 kHz, both ways) and odd ones, in calls of one
// sample, of a run and a half, and of several runs.
const Case cases[] = {
    { 44100.0 / 48000.0, { 128, 139, 1, 7 } },  { 48000.0 / 44100.0, { 139, 128, 64, 65 } },
    { 2.0, { 128, 3, 200 } },                   { 0.5, { 257, 1, 64 } },
    { 8000.0 / 48000.0, { 1000, 5, 1 } },       { 48000.0 / 8000.0, { 21, 1, 100 } },
    { 1.0, { 128, 63 } },                       { 0.7071067811865476, { 96, 33, 4 } },
};

TEST (LagrangeResampler, GivesJuceInterpolatorsSamplesToTheBit)
{
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.4f);
    std::vector<float> input (200000);
    for (auto& v : input)
        v = noise (rng);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ratio);
        juce::LagrangeInterpolator reference;
        LagrangeResampler resampler;
        for (int pass = 0; pass < 2; ++pass) // the second pass after a reset, mid-stream
        {
            size_t readReference = 0, read = 0;
            for (size_t call = 0; readReference + 2048 * c.ratio + 16 < input.size() && call < 400; ++call)
            {
                const int n = c.calls[call % c.calls.size()];
                std::vector<float> expected (static_cast<size_t> (n)), actual (static_cast<size_t> (n));
                readReference += static_cast<size_t> (reference.process (c.ratio, input.data() + readReference, expected.data(), n));
                read += static_cast<size_t> (resampler.process (c.ratio, input.data() + read, actual.data(), n));
                ASSERT_EQ (read, readReference);
                ASSERT_EQ (0, std::memcmp (expected.data(), actual.data(), sizeof (float) * expected.size())) << "call " << call;
            }
            reference.reset();
            resampler.reset();
        }
    }
}
} // namespace
