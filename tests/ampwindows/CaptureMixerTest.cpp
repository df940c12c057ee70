// The capture mixer and the window crossfade on their own, with stand-in captures of known gain.
#include "ProbeCaptures.h"

#include <gtest/gtest.h>

namespace
{
// Goes through the real factory with an inline model description, so the mixer runs a network made
// the same way as any other. The gain is the only setting that differs between networks.
std::shared_ptr<nam::DSP> network (float gain)
{
    const auto json = nlohmann::json::parse (R"({"version": "0.5.4", "architecture": "ProbeGain", "weights": [],
                                                  "config": {"gain": )" + std::to_string (gain) + "}}");
    return zalmor::createNamDsp (json, 48000.0, 64);
}

// Three neighbouring steps starting at first, with profile naming the middle one. Each left
// network has its step as gain and each right one 100 more, so an output level tells which
// networks sounded: window (4, ...) gives 4, 5, 6 and 104, 105, 106.
std::shared_ptr<zalmor::AmpModelWindow> window (int first, bool bank, bool boost, bool withRight)
{
    auto w = std::make_shared<zalmor::AmpModelWindow>();
    w->bank = bank;
    w->boost = boost;
    w->profile = first + 1;
    for (int i = 0; i < 3; ++i)
    {
        auto& e = w->entries[(size_t) i];
        e.profile = first + i;
        e.model = network (static_cast<float> (e.profile));
        if (withRight)
            e.modelRight = network (100.0f + static_cast<float> (e.profile));
    }
    return w;
}

class CaptureMixerTest : public ::testing::Test
{
protected:
    // Declared first so that JUCE is up before the processor is built and stays up until it is
    // gone; captures likewise outlives the processor that loads from it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    probe::CaptureSource captures;
    ZALMORAudioProcessor processor;
    AmpWindowProbe inside { processor };

    void SetUp() override
    {
        // Must come before prepareToPlay, which already loads captures from the source.
        processor.setModelStreamSource (captures.source());
        processor.prepareToPlay (48000.0, 64);
    }
};

TEST_F (CaptureMixerTest, BlendsTheAudibleCapturesWithGainsRampingAcrossTheChunk)
{
    inside.setCurrent (window (4, false, false, true));
    juce::AudioBuffer<float> chunk (2, 64);
    std::vector<float> ones (64, 1.0f);

    // The first weights hold at the start of the chunk and the second are approached by its end.
    // Sample 0 is exactly 5 and sample 63 is 5.39; the full 0.4 would fall on the first sample
    // after the chunk.
    inside.mix (chunk, ones.data(), { 0.0f, 1.0f, 0.0f }, { 0.0f, 0.6f, 0.4f }, 0, false);
    inside.mix (chunk, ones.data(), { 0.0f, 1.0f, 0.0f }, { 0.0f, 0.6f, 0.4f }, 1, true);
    for (int k = 0; k < 64; ++k)
    {
        const float t = 0.4f * static_cast<float> (k) / 64.0f;
        EXPECT_NEAR (chunk.getSample (0, k), 5.0f * (1.0f - t) + 6.0f * t, 1e-4f) << k;
        EXPECT_NEAR (chunk.getSample (1, k), 105.0f * (1.0f - t) + 106.0f * t, 1e-3f) << k;
    }
}

TEST_F (CaptureMixerTest, ReadsItsInputBeforeOverwritingTheSameChannel)
{
    inside.setCurrent (window (4, false, false, false));
    juce::AudioBuffer<float> chunk (1, 64);
    juce::FloatVectorOperations::fill (chunk.getWritePointer (0), 0.5f, 64);
    // Input and output share memory here. Both networks must see 0.5, giving 2.25; if step 4 had
    // written its share first, step 5 would read 1.0 instead.
    inside.mix (chunk, chunk.getReadPointer (0), { 0.5f, 0.5f, 0.0f }, { 0.5f, 0.5f, 0.0f }, 0, false);
    for (int k = 0; k < 64; ++k)
        EXPECT_NEAR (chunk.getSample (0, k), 0.5f * (0.5f * 4.0f + 0.5f * 5.0f), 1e-5f);
}

TEST_F (CaptureMixerTest, AlignmentDelaysHoldTheirStepsBackOneSampleAcrossAnyChunking)
{
    // Channel bank: step 4 undelayed, step 5 one sample late. Channel and boost: step 3 already late.
    const struct
    {
        int first;
        bool bank, boost;
        // Index into the window, so the step is first + entry: { 3, false, true, 2, 0 } is step 5
        // with boost but without bank, and not delayed.
        size_t entry;
        int delay;
    } cases[] = { { 4, true, false, 0, 0 }, { 4, true, false, 1, 1 }, { 3, true, true, 0, 1 },
                  { 3, false, true, 2, 0 }, { 1, true, true, 1, 0 } };

    for (const auto& c : cases)
        for (int chunkSize : { 1, 3, 64 })
        {
            auto w = window (c.first, c.bank, c.boost, false);
            inside.setCurrent (w);
            // Without this the last sample of the previous run would come out at t = 0, where a
            // delayed step has to give silence.
            inside.clearHistories();
            std::array<float, 3> weights {};
            weights[c.entry] = 1.0f;
            const float g = static_cast<float> (w->entries[c.entry].profile);

            std::vector<float> out;
            for (int start = 0; start < 192; start += chunkSize)
            {
                juce::AudioBuffer<float> chunk (1, chunkSize);
                std::vector<float> input ((size_t) chunkSize);
                // A counting input makes every output value name the sample it came from. With
                // chunks of one sample the delayed value has to come from the previous call each
                // time.
                for (int k = 0; k < chunkSize; ++k)
                    input[(size_t) k] = static_cast<float> (start + k + 1);
                inside.mix (chunk, input.data(), weights, weights, 0, false);
                out.insert (out.end(), chunk.getReadPointer (0), chunk.getReadPointer (0) + chunkSize);
            }
            for (int t = 0; t < 192; ++t)
            {
                // Step 5 with a delay of one gives 0, 5, 10 and so on; without the delay it would
                // start at 5.
                const float expected = t < c.delay ? 0.0f : g * static_cast<float> (t - c.delay + 1);
                ASSERT_NEAR (out[(size_t) t], expected, 1e-3f)
                    << "first " << c.first << " entry " << c.entry << " chunk " << chunkSize << " t " << t;
            }
        }
}

TEST_F (CaptureMixerTest, TheCrossfadeRampsTwelveMillisecondsOutSwapsInSilenceAndRampsIn)
{
    ASSERT_EQ (inside.fadeLength(), 576);
    const auto before = inside.current();
    auto next = window (7, false, false, false);

    // Start of a fade-out: the whole chunk ramps down by 1/576 per sample.
    inside.setFade (1, 1.0f, 576);
    juce::AudioBuffer<float> chunk (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (chunk.getWritePointer (ch), 1.0f, 64);
    // The last argument is the gain setting, which matters only once a window is swapped in; this
    // chunk ends long before that.
    inside.crossfade (chunk, 1, 9.0f);
    for (int k = 0; k < 64; ++k)
    {
        EXPECT_NEAR (chunk.getSample (0, k), 1.0f - static_cast<float> (k) / 576.0f, 1e-6f);
        EXPECT_EQ (chunk.getSample (1, k), 1.0f); // only the channels asked for
    }
    EXPECT_NEAR (inside.fadeGain(), 1.0f - 64.0f / 576.0f, 1e-6f);

    // The end of a fade-out inside a chunk: silence after it, then the pending window is swapped in.
    processor.releaseResources();
    processor.prepareToPlay (48000.0, 64);
    inside.setPending (next);
    inside.setFade (1, 20.0f / 576.0f, 20);
    for (int k = 0; k < 64; ++k)
        chunk.setSample (0, k, 1.0f);
    // 20 samples remain, falling from 20/576 to 1/576. The swap happens in this chunk but the
    // fade-in does not start in it, so the other 44 samples stay at zero and the gain is still 0
    // afterwards.
    inside.crossfade (chunk, 2, 9.0f);
    for (int k = 0; k < 20; ++k)
        EXPECT_NEAR (chunk.getSample (0, k), (20.0f - static_cast<float> (k)) / 576.0f, 1e-6f);
    for (int k = 20; k < 64; ++k)
        EXPECT_EQ (chunk.getSample (0, k), 0.0f);
    EXPECT_EQ (inside.current(), next);
    EXPECT_EQ (inside.fadeState(), 2);
    EXPECT_EQ (inside.fadeGain(), 0.0f);
    // The new window holds steps 7, 8 and 9, so a gain of 9 puts all the weight on the last entry.
    std::array<float, 3> expected { 0.0f, 0.0f, 1.0f };
    EXPECT_EQ (inside.weights(), expected);
    EXPECT_NE (before, next);

    // The last samples of a fade-in hold the full level.
    inside.setFade (2, 1.0f - 10.0f / 576.0f, 10);
    for (int k = 0; k < 64; ++k)
        chunk.setSample (0, k, 1.0f);
    inside.crossfade (chunk, 1, 9.0f);
    for (int k = 10; k < 64; ++k)
        EXPECT_NEAR (chunk.getSample (0, k), 1.0f, 1e-6f);
    EXPECT_EQ (inside.fadeState(), 0);
    // Exact comparison: the end of the fade sets the gain to 1 rather than leaving a rounding
    // remainder from the steps.
    EXPECT_EQ (inside.fadeGain(), 1.0f);
}
} // namespace
