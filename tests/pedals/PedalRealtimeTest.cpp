// The board runs on the audio thread: once prepared, processing and the per-chunk updates must never
// allocate or lock.

#include "PedalTestSupport.h"

#include "tests/support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace
{
using namespace zalmor::dsp;
using namespace zalmor::dsp::testing;

TEST (PedalBoardRealTime, ProcessingAndUpdatesNeverAllocate)
{
    juce::ScopedNoDenormals noDenormals;
    auto board = std::make_unique<PedalBoard>();
    board->prepare (kRate, kBlock);

    const auto input = noise (0.5f, kBlock, 17);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::AudioBuffer<float> shorter (1, kBlock / 3);

    zalmor::testing::RealtimeGuard guard;
    for (int chunk = 0; chunk < 60; ++chunk)
    {
        // Every chunk as the processor does it: chain, on states, updates, then the board; the chain and
        // every control move now and then, so pedals fade in and out and recompute their coefficients.
        const float t = static_cast<float> (chunk % 7) / 6.0f;
        const bool mode = (chunk / 5) % 2 == 1;
        board->chainValue = chunk < 30 ? 0x4321 : 0x7365;
        for (int k = 0; k < numPedals; ++k)
            board->pedal (k)->enabled = board->isInChain (k) && (chunk / 10) % 3 != 2;
        board->scream.updateParameters (t, 0.5f, 0.5f, 1.0f - t, mode);
        board->snarl.updateParameters (t, 0.5f, 0.5f, 1.0f, mode);
        board->hyper.updateParameters (t, t, t, 1.0f, mode);
        board->chaos.updateParameters (t, t, t, 0.5f, 1.0f, mode);
        board->merciless.updateParameters (t, 0.5f, 0.5f);
        board->odx.updateParameters (t, t, 0.5f, t, mode);
        board->swole.updateParameters (0.5f, t, t, 1.0f, mode, ! mode);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), kBlock);
        board->process (buffer);
        shorter.copyFrom (0, 0, input.data(), kBlock / 3);
        board->process (shorter);
    }
    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_EQ (guard.locks(), 0u);
}
} // namespace
