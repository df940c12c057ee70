// Once the gate has seen its largest block, processing never allocates: not for smaller blocks,
// not when going between mono and stereo, not when the parameters or the rate change.

#include <gtest/gtest.h>

#include <vector>

#include "AudioDSPTools/dsp/NoiseGate.h"
#include "tests/support/RealtimeGuard.h"

namespace
{
TEST(GateAllocation, ProcessingAfterTheLargestBlockNeverAllocates)
{
    dsp::noise_gate::Trigger trigger;
    dsp::noise_gate::Gain gain;
    trigger.AddListener(&gain);
    trigger.SetParams(dsp::noise_gate::TriggerParams(0.01, -60.0, 0.1, 0.005, 0.01, 0.05));
    trigger.SetSampleRate(48000.0);

    constexpr size_t kMaxBlock = 512;
    std::vector<double> left(kMaxBlock), right(kMaxBlock);
    for (size_t s = 0; s < kMaxBlock; ++s)
    {
        left[s] = (s % 97) * 0.004 - 0.2;
        right[s] = (s % 31) * 0.001 - 0.015;
    }
    double* channels[2] = {left.data(), right.data()};

    // What a prepare step does: one silent-sized pass at the largest block and two channels.
    gain.Process(trigger.Process(channels, 2, kMaxBlock), 2, kMaxBlock);

    struct Step
    {
        size_t channels;
        size_t frames;
        double thresholdDb;
        double rate;
    };
    const Step steps[] = {{2, 512, -60, 48000}, {1, 17, -60, 48000}, {2, 1, -30, 48000}, {1, 512, -30, 44100},
                          {2, 300, -66.6, 96000}, {2, 0, -60, 48000}, {1, 64, -100, 48000}, {2, 512, 0, 48000}};
    zalmor::testing::RealtimeGuard guard;
    for (int round = 0; round < 3; ++round)
        for (const Step& step : steps)
        {
            trigger.SetParams(dsp::noise_gate::TriggerParams(0.01, step.thresholdDb, 0.1, 0.005, 0.01, 0.05));
            trigger.SetSampleRate(step.rate);
            double** triggered = trigger.Process(channels, step.channels, step.frames);
            gain.Process(triggered, step.channels, step.frames);
        }
    EXPECT_EQ(guard.allocations(), 0u);
}
} // namespace
