#include "dsp/CompensationDelay.h"

#include <gtest/gtest.h>

#include <vector>

using zalmor::dsp::CompensationDelay;

namespace
{
// One sample at a time: each channel's ring holds the last `delay` samples, the oldest at the shared position;
// a channel a call leaves out keeps its content while the position moves on.
struct SampleRing
{
    explicit SampleRing (int d) : delay (d), lines (2, std::vector<float> (static_cast<size_t> (d), 0.0f)) {}

    void run (std::vector<std::vector<float>>& channels, int numChannels, int n, bool replace)
    {
        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                const float x = channels[static_cast<size_t> (c)][static_cast<size_t> (i)];
                if (replace)
                    channels[static_cast<size_t> (c)][static_cast<size_t> (i)] = lines[static_cast<size_t> (c)][static_cast<size_t> (position)];
                lines[static_cast<size_t> (c)][static_cast<size_t> (position)] = x;
            }
            position = (position + 1) % delay;
        }
    }

    int delay, position = 0;
    std::vector<std::vector<float>> lines;
};
} // namespace

// Blocks shorter and longer than the line, with and without output, on two, one and no channels (a mono
// stretch leaves the second channel's content behind), must give the one-sample ring's samples.
TEST (CompensationDelay, GivesTheOneSampleRingsSamplesWhateverTheBlocks)
{
    struct Step
    {
        int samples, channels;
        bool replace;
    };
    const std::vector<Step> steps { { 5, 2, true },   { 37, 2, true },  { 10, 2, false }, { 128, 1, true },
                                    { 3, 2, true },   { 64, 2, false }, { 9, 0, true },   { 200, 2, true },
                                    { 11, 2, true },  { 1, 1, false },  { 97, 2, true },  { 12, 2, true } };
    for (int delay : { 1, 10, 11, 36, 68 })
    {
        CompensationDelay line;
        line.prepare (delay);
        SampleRing ring (delay);
        float next = 1.0f;
        for (int pass = 0; pass < 3; ++pass)
            for (const auto& step : steps)
            {
                std::vector<std::vector<float>> channels (2, std::vector<float> (static_cast<size_t> (step.samples)));
                for (auto& channel : channels)
                    for (auto& x : channel)
                        x = next++;
                auto expected = channels;
                ring.run (expected, step.channels, step.samples, step.replace);

                float* pointers[] = { channels[0].data(), channels[1].data() };
                if (step.replace)
                    line.process (pointers, step.channels, step.samples);
                else
                    line.push (pointers, step.channels, step.samples);
                ASSERT_EQ (channels, expected) << "delay " << delay << ", " << step.samples << " samples on "
                                               << step.channels << " channels";
            }
    }
}
