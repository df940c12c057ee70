// The switch between responses chunk by chunk: fade out, swap while silent, wait for the new engine,
// fade in; the way back during a fade; switching the cabinet off; and an engine that comes back into
// use starting from silence instead of replaying its last use.
#include "processor/CabinetStage.h"

#include <gtest/gtest.h>

namespace
{
using zalmor::CabinetStage;
using State = CabinetStage::SwitchState;

constexpr int block = 512;

juce::AudioBuffer<float> impulseAt (int position, float gain)
{
    juce::AudioBuffer<float> ir (2, position + 1);
    ir.clear();
    ir.setSample (0, position, gain);
    ir.setSample (1, position, gain);
    return ir;
}

class CabinetSwitch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stage.prepare ({ zalmor::makeConvolutionEngine (impulseAt (0, 1.0f), 48000.0, 48000.0, block),
                         zalmor::makeConvolutionEngine (impulseAt (0, 0.5f), 48000.0, 48000.0, block),
                         zalmor::makeConvolutionEngine (impulseAt (3000, 1.0f), 48000.0, 48000.0, block) });
        stage.resetSwitch (1, true, 1.0f);
    }

    // One chunk of constant input through the stage: the state after it and its first and last sample.
    struct Chunk
    {
        State state;
        float first, last, peak;
    };

    Chunk run (float choice, bool enabled, float input = 1.0f, std::function<float (int)> signal = {})
    {
        juce::AudioBuffer<float> chunk (2, block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                chunk.setSample (c, i, signal ? signal (i) : input);
        stage.beginChunk (block, choice, enabled);
        stage.process (chunk, 2, 1.0f);
        return { stage.switchState(), chunk.getSample (0, 0), chunk.getSample (0, block - 1), chunk.getMagnitude (0, block) };
    }

    CabinetStage stage;
};

TEST_F (CabinetSwitch, FromOneResponseToAnother)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_NEAR (run (1, true).last, 1.0f, 1e-5f); // settles on the identity response

    const Chunk expected[] = {
        { State::fadingOut, 1.0f, 0.5f + 0.5f / block, 0 },         // CAB1 fading from 1 to 0.5
        { State::waiting, 0.5f, 0.5f / block, 0 },                   // ... to 0
        { State::fadingIn, 0.0f, 0.0f, 0 },                           // swapped, silent while CAB2 fills
        { State::fadingIn, 0.0f, 0.5f * (0.5f - 0.5f / block), 0 },   // CAB2 (gain 0.5) fading in
        { State::idle, 0.25f, 0.5f * (1.0f - 0.5f / block), 0 },
        { State::idle, 0.5f, 0.5f, 0 },
    };
    for (const auto& e : expected)
    {
        const auto got = run (2, true);
        EXPECT_EQ (got.state, e.state);
        EXPECT_NEAR (got.first, e.first, 1e-4f);
        EXPECT_NEAR (got.last, e.last, 1e-4f);
    }
    EXPECT_EQ (stage.currentResponse(), 2);
}

TEST_F (CabinetSwitch, TurningBackDuringTheFadeOutNeverGoesSilent)
{
    run (1, true);
    EXPECT_EQ (run (3, true).state, State::fadingOut);
    const auto back = run (1, true);
    EXPECT_EQ (back.state, State::idle);
    EXPECT_NEAR (back.first, 0.5f, 1e-4f);
    EXPECT_NEAR (back.last, 1.0f - 0.5f / block, 1e-4f);
    EXPECT_EQ (stage.currentResponse(), 1);
}

TEST_F (CabinetSwitch, SwitchingOffAndMissingResponsesPlayDry)
{
    struct Case { float choice; bool enabled; };
    for (const auto& c : { Case { 2, false }, Case { 4, true } }) // off, and the custom slot with nothing loaded
    {
        stage.resetSwitch (2, true, 1.0f);
        run (2, true);
        const State sequence[] = { State::fadingOut, State::waiting, State::fadingIn, State::fadingIn, State::idle };
        for (auto s : sequence)
            EXPECT_EQ (run (c.choice, c.enabled, 0.8f).state, s);
        EXPECT_EQ (stage.currentResponse(), 0);
        EXPECT_NEAR (run (c.choice, c.enabled, 0.8f).last, 0.8f, 1e-6f); // no convolution at all
    }
}

TEST_F (CabinetSwitch, AnEngineBackInUseStartsFromSilence)
{
    stage.resetSwitch (3, true, 1.0f); // a 3000-sample delay: it still holds the last loud input when left
    juce::Random random (3);
    for (int i = 0; i < 8; ++i)
        run (3, true, 0, [&] (int) { return random.nextFloat() - 0.5f; });

    for (int i = 0; i < 6; ++i)
        run (1, true, 0.0f);
    ASSERT_EQ (stage.currentResponse(), 1);
    ASSERT_EQ (stage.switchState(), State::idle);

    float heard = 0.0f;
    for (int i = 0; i < 12; ++i)
        heard = std::max (heard, run (3, true, 0.0f).peak);
    EXPECT_EQ (stage.currentResponse(), 3);
    EXPECT_EQ (heard, 0.0f);
}

TEST_F (CabinetSwitch, TrimFactorsPerChannelSwitch)
{
    EXPECT_NEAR (stage.trimFactor (false, 0), std::pow (10.0f, 3.495f / 20.0f), 1e-6f);
    EXPECT_NEAR (stage.trimFactor (true, 0), std::pow (10.0f, 3.964f / 20.0f), 1e-6f);
    EXPECT_NEAR (stage.trimFactor (false, 1), 1.0f, 1e-6f);
    EXPECT_NEAR (stage.trimFactor (true, 3), std::pow (10.0f, -1.284f / 20.0f), 1e-6f);
    EXPECT_NEAR (stage.trimFactor (false, 2), std::pow (10.0f, -0.669f / 20.0f), 1e-6f);
    EXPECT_EQ (CabinetStage::choiceIndex (3.6f), 4);
    EXPECT_EQ (CabinetStage::choiceIndex (0.2f), 1);
    EXPECT_EQ (CabinetStage::choiceIndex (std::numeric_limits<float>::quiet_NaN()), 1);
}
} // namespace
