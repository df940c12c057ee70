// Behaviour every pedal model shares, run over the table of all seven models.

#include "PedalTestSupport.h"

#include "dsp/Biquad.h"
#include "dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace zalmor::dsp;
using namespace zalmor::dsp::testing;

namespace
{
class EveryPedal : public ::testing::TestWithParam<PedalModel>
{
protected:
    juce::ScopedNoDenormals noDenormals;
    const PedalModel& model = GetParam();
};

std::string modelName (const ::testing::TestParamInfo<PedalModel>& info)
{
    std::string name = info.param.name;
    name.erase (std::remove (name.begin(), name.end(), '-'), name.end());
    return name;
}

TEST_P (EveryPedal, RunsAtItsOwnOversamplingFactorWithTheFractionalDelayLeftIn)
{
    auto pedal = model.make (kRate, kBlock);
    ASSERT_NE (PedalProbe::oversampler (*pedal), nullptr);
    EXPECT_EQ (PedalProbe::oversamplingFactor (*pedal), model.oversamplingFactor);
    EXPECT_EQ (static_cast<int> (PedalProbe::oversampler (*pedal)->getOversamplingFactor()), model.oversamplingFactor);

    // The delay is the half-band cascade's own, not rounded up to whole samples.
    std::unique_ptr<juce::dsp::Oversampling<float>> reference;
    createOversampler (reference, 2, kBlock, model.oversamplingFactor == 8 ? 3 : 2);
    const float latency = PedalProbe::oversampler (*pedal)->getLatencyInSamples();
    EXPECT_FLOAT_EQ (latency, reference->getLatencyInSamples());
    EXPECT_GT (std::abs (latency - std::round (latency)), 1.0e-3f);
}

TEST_P (EveryPedal, NoiseGivesFiniteBoundedOutputAtEverySetting)
{
    const auto input = noise (1.0f, 12000, 7);
    for (bool mode : { false, true })
    {
        if (mode && ! model.hasMode)
            continue;
        for (float drive : { 0.0f, 0.5f, 1.0f })
        {
            for (float tone : { 0.0f, 1.0f })
            {
                auto pedal = model.make (kRate, kBlock);
                pedal->enabled = true;
                model.update (*pedal, drive, tone, 1.0f, mode);
                std::vector<float> right;
                auto left = runPedal (*pedal, input, 2, kBlock, &right);
                for (const auto* channel : { &left, &right })
                    for (float v : *channel)
                    {
                        ASSERT_TRUE (std::isfinite (v)) << "mode " << mode << " drive " << drive << " tone " << tone;
                        ASSERT_LT (std::abs (v), 1.5f) << "mode " << mode << " drive " << drive << " tone " << tone;
                    }
            }
        }
    }
}

TEST_P (EveryPedal, DistortionOfA220HzSineRisesWithDrive)
{
    const auto input = sine (220.0, kRate, 48000, 0.1f);
    for (bool mode : { false, true })
    {
        if (mode && ! model.hasMode)
            continue;
        double previous = -1.0;
        for (float drive : { 0.0f, 0.5f, 1.0f })
        {
            auto pedal = model.make (kRate, kBlock);
            pedal->enabled = true;
            model.update (*pedal, drive, 0.5f, 1.0f, mode);
            const double thd = harmonicDistortion (runPedal (*pedal, input), 220.0, 4800);
            EXPECT_GT (thd, previous) << "mode " << mode << " drive " << drive;
            previous = thd;
        }
    }
}

TEST_P (EveryPedal, FadedOutPedalLeavesTheBufferBitIdentical)
{
    auto pedal = model.make (kRate, kBlock);
    model.update (*pedal, 0.7f, 0.5f, 1.0f, false);
    const auto input = noise (0.5f, 4096, 3);

    // Never switched on: untouched from the first call.
    EXPECT_EQ (runPedal (*pedal, input), input);

    // Switched on, then off: untouched once the fade has run out.
    pedal->enabled = true;
    runPedal (*pedal, input);
    pedal->enabled = false;
    runPedal (*pedal, noise (0.5f, 9600, 4));
    EXPECT_EQ (PedalProbe::fadeCurrent (*pedal), 0.0f);
    const float frozenState = PedalProbe::outputDcBlocker (*pedal, 0).x1;
    EXPECT_EQ (runPedal (*pedal, input), input);
    // A faded pedal does not run at all: its states wait for it to be switched on again.
    EXPECT_EQ (PedalProbe::outputDcBlocker (*pedal, 0).x1, frozenState);
}

TEST_P (EveryPedal, MixAtZeroGivesTheDryPathThroughTheOversamplerOrTheMixIsFixed)
{
    auto pedal = model.make (kRate, kBlock);
    pedal->enabled = true;
    model.update (*pedal, 1.0f, 0.5f, 0.0f, false);
    if (! model.hasMix)
    {
        // Always at full mix, so the blend and its dry copy are never needed.
        runPedal (*pedal, noise (0.5f, 2048, 12));
        EXPECT_EQ (PedalProbe::mixTarget (*pedal), 1.0f);
        EXPECT_EQ (PedalProbe::mixCurrent (*pedal), 1.0f);
        return;
    }

    // The dry path alone: the fixed 15 Hz input high-pass and an up/down trip through the same cascade.
    Biquad highPass[2];
    for (auto& section : highPass)
        makeHighPassBiquad (section, static_cast<float> (kRate), 15.0f, 0.707f);
    std::unique_ptr<juce::dsp::Oversampling<float>> reference;
    createOversampler (reference, 2, kBlock, model.oversamplingFactor == 8 ? 3 : 2);

    const auto input = noise (0.8f, 48000, 11);
    juce::AudioBuffer<float> wet (2, kBlock), dry (2, kBlock);
    for (int start = 0; start + kBlock <= static_cast<int> (input.size()); start += kBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            wet.copyFrom (ch, 0, input.data() + start, kBlock);
            dry.copyFrom (ch, 0, input.data() + start, kBlock);
            for (int i = 0; i < kBlock; ++i)
                dry.setSample (ch, i, highPass[ch].process (dry.getSample (ch, i)));
        }
        pedal->process (wet);
        juce::dsp::AudioBlock<float> block (dry);
        reference->processSamplesUp (block);
        reference->processSamplesDown (block);

        // Once the mix has glided from 1 to 0 (15 ms) and the wet share has left the down-sampler's memory.
        if (start < 9600)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_NEAR (wet.getSample (ch, i), dry.getSample (ch, i), 1.0e-5f) << "sample " << start + i;
    }
    EXPECT_EQ (PedalProbe::mixCurrent (*pedal), 0.0f);
}

TEST_P (EveryPedal, SwitchingCrossfadesOver8msInsteadOfCutting)
{
    // twin runs the same circuit fully on from the start, so its output is the processed signal itself.
    auto pedal = model.make (kRate, kBlock);
    auto twin = model.make (kRate, kBlock);
    for (auto* p : { pedal.get(), twin.get() })
    {
        model.update (*p, 0.6f, 0.5f, 1.0f, false);
        p->enabled = true;
    }
    PedalProbe::fadeCurrent (*twin) = 1.0f;

    const float coef = static_cast<float> (std::exp (-125.0 / kRate));
    auto expectCrossfade = [&] (float fadeFrom, float fadeTo, unsigned seed)
    {
        const auto input = noise (0.5f, 4800, seed);
        const auto out = runPedal (*pedal, input);
        const auto processed = runPedal (*twin, input);
        float fade = fadeFrom;
        for (size_t i = 0; i < input.size(); ++i)
        {
            const float d = (fade - fadeTo) * coef;
            const float before = fade;
            fade = std::abs (d) < 1.0e-5f ? fadeTo : fadeTo + d;
            if (fade == before)
                fade = fadeTo;
            ASSERT_NEAR (out[i], fade * processed[i] + (1.0f - fade) * input[i], 2.0e-6f) << "sample " << i;
            if (i == 383) // 8 ms: one time constant
            {
                EXPECT_NEAR (fade, fadeTo + (fadeFrom - fadeTo) * std::exp (-1.0f), 1.0e-3f);
            }
        }
    };

    expectCrossfade (0.0f, 1.0f, 21); // switched on after reset: from the dry signal into the processed one
    EXPECT_EQ (PedalProbe::fadeCurrent (*pedal), 1.0f);
    pedal->enabled = false;
    expectCrossfade (1.0f, 0.0f, 22); // switched off: back to the dry signal, no cut
    EXPECT_EQ (PedalProbe::fadeCurrent (*pedal), 0.0f);
}

TEST_P (EveryPedal, MonoBufferGetsTheSameCircuitAsEachStereoChannel)
{
    // The one-channel and two-channel forms of a circuit are separate code, so each voicing is checked.
    const auto input = noise (0.5f, 4096, 13);
    for (bool mode : { false, true })
    {
        if (mode && ! model.hasMode)
            continue;
        auto mono = model.make (kRate, kBlock);
        auto stereo = model.make (kRate, kBlock);
        for (auto* p : { mono.get(), stereo.get() })
        {
            p->enabled = true;
            model.update (*p, 0.6f, 0.3f, 0.7f, mode);
        }
        std::vector<float> right;
        const auto left = runPedal (*stereo, input, 2, kBlock, &right);
        EXPECT_EQ (runPedal (*mono, input, 1), left) << "mode " << mode;
        EXPECT_EQ (right, left) << "mode " << mode;
    }
}

TEST_P (EveryPedal, ProcessesOnlyTheFirstTwoChannelsAndIgnoresEmptyBuffers)
{
    auto pedal = model.make (kRate, kBlock);
    pedal->enabled = true;
    model.update (*pedal, 0.8f, 0.5f, 1.0f, false);

    juce::AudioBuffer<float> empty (2, 0);
    pedal->process (empty);
    EXPECT_EQ (PedalProbe::fadeCurrent (*pedal), 0.0f);

    const auto input = sine (330.0, kRate, kBlock, 0.3f);
    juce::AudioBuffer<float> buffer (3, kBlock);
    for (int round = 0; round < 20; ++round)
    {
        for (int ch = 0; ch < 3; ++ch)
            buffer.copyFrom (ch, 0, input.data(), kBlock);
        pedal->process (buffer);
    }
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (buffer.getSample (2, i), input[static_cast<size_t> (i)]);
    EXPECT_NE (std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock), input);
}

TEST_P (EveryPedal, RecoversFromNonFiniteInput)
{
    auto pedal = model.make (kRate, kBlock);
    pedal->enabled = true;
    model.update (*pedal, 0.8f, 0.5f, 1.0f, true);
    runPedal (*pedal, noise (0.5f, 4096, 31));

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0e38f })
    {
        auto input = noise (0.5f, kBlock, 32);
        input[100] = bad;
        runPedal (*pedal, input);
        const auto after = runPedal (*pedal, noise (0.5f, 9600, 33));
        for (float v : after)
            ASSERT_TRUE (std::isfinite (v)) << "after " << bad;
        EXPECT_GT (*std::max_element (after.begin(), after.end()), 0.01f) << "after " << bad;
    }
}

TEST_P (EveryPedal, PreparingAgainAtANewRateMatchesAFreshPedal)
{
    auto used = model.make (kRate, kBlock);
    used->enabled = true;
    model.update (*used, 0.7f, 0.2f, 0.6f, true);
    runPedal (*used, noise (0.5f, 4096, 41));

    model.prepare (*used, 2.0 * kRate, 256);
    auto fresh = model.make (2.0 * kRate, 256);
    fresh->enabled = true;
    for (auto* p : { used.get(), fresh.get() })
        model.update (*p, 0.7f, 0.2f, 0.6f, true);
    const auto input = noise (0.5f, 4096, 42);
    EXPECT_EQ (runPedal (*used, input, 2, 256), runPedal (*fresh, input, 2, 256));
}

TEST_P (EveryPedal, ResetPedalSoundsExactlyLikeAFreshOne)
{
    // Every state the circuit runs must be the one its reset clears: a filter that a reset misses (say a
    // model's own copy where the reset reaches the base's) carries the earlier noise into the output.
    auto used = model.make (kRate, kBlock);
    used->enabled = true;
    for (bool mode : { true, false }) // both voicings hold state: the one not selected only freezes
    {
        model.update (*used, 0.9f, 0.7f, 0.8f, mode);
        runPedal (*used, noise (0.9f, 4096, mode ? 51u : 52u));
    }
    used->reset();

    auto fresh = model.make (kRate, kBlock);
    fresh->enabled = true;
    for (bool mode : { false, true })
    {
        for (auto* p : { used.get(), fresh.get() })
            model.update (*p, 0.4f, 0.3f, 0.6f, mode);
        const auto input = noise (0.5f, 4096, mode ? 53u : 54u);
        ASSERT_EQ (runPedal (*used, input), runPedal (*fresh, input)) << "mode " << mode;
    }
}

TEST_P (EveryPedal, BufferLongerThanThePreparedBlockIsProcessedLikeSeveralBlocks)
{
    auto whole = model.make (kRate, 256);
    auto pieces = model.make (kRate, 256);
    for (auto* p : { whole.get(), pieces.get() })
    {
        p->enabled = true;
        model.update (*p, 0.5f, 0.5f, 1.0f, false);
    }
    const auto input = noise (0.5f, 2048, 5);
    EXPECT_EQ (runPedal (*whole, input, 2, 1024), runPedal (*pieces, input, 2, 256));
}

INSTANTIATE_TEST_SUITE_P (PedalModels, EveryPedal, ::testing::ValuesIn (allPedalModels()), modelName);
} // namespace
