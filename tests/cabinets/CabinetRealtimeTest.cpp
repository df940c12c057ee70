// Switching responses, bringing an engine back and taking up a newly loaded custom engine: none of it
// may allocate or lock on the audio thread.
#include "tests/support/RealtimeGuard.h"

#include "processor/PluginProcessor.h"

#include "TestWavFiles.h"

#include <gtest/gtest.h>

// Plays every audio block on the test's own thread and switches to each of the four responses in
// turn. The guard lives only around processBlock, so loading files, setting parameters and making
// noise stay outside its counts.
TEST (CabinetRealtime, SwitchingAndTakingUpEnginesNeverAllocatesOrLocks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zalmor-cabinet-rt-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    const auto a = zalmor::testing::writeWav (folder.getChildFile ("a.wav"), 2, 48000, 2000, zalmor::testing::cabinetLike);
    const auto b = zalmor::testing::writeWav (folder.getChildFile ("b.wav"), 1, 44100, 9000, zalmor::testing::cabinetLike);

    ZALMORAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (processor.loadCustomImpulseResponse (a));

    auto* irChoice = processor.valueTreeState.getParameter ("irChoice");
    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (5);
    juce::MidiBuffer midi;
    const auto playBlock = [&] (int choice, bool guarded)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        // setValueNotifyingHost takes a value from 0 to 1, so the choice number has to be
        // converted through the parameter's range first.
        irChoice->setValueNotifyingHost (irChoice->convertTo0to1 (static_cast<float> (choice)));
        if (! guarded)
        {
            processor.processBlock (buffer, midi);
            return;
        }
        // Built only after the parameter is set and the buffer filled, so that whatever those
        // steps cost is not charged to the block.
        zalmor::testing::RealtimeGuard guard;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (guard.allocations(), 0u) << "choice " << choice;
        EXPECT_EQ (guard.locks(), 0u) << "choice " << choice;
    };

    for (int i = 0; i < 4; ++i)
        playBlock (1, false); // settle on CAB1

    // Each choice held for six blocks: fade out, swap (with the reset of the engine taken up), fade in.
    for (int round = 0; round < 2; ++round)
    {
        // The list ends on 2, so the load below happens while another response plays. The six
        // blocks of choice 4 after it must then both switch and take up the new engine.
        for (int choice : { 2, 3, 1, 4, 2 })
            for (int i = 0; i < 6; ++i)
                playBlock (choice, true);
        ASSERT_TRUE (processor.loadCustomImpulseResponse (round == 0 ? b : a));
        for (int i = 0; i < 6; ++i)
            playBlock (4, true);
    }

    processor.releaseResources();
    folder.deleteRecursively();
}

TEST (CabinetRealtime, TheEngineConvolvesAndResetsWithoutAllocatingOrLocking)
{
    // Long responses may run on wider partitions than short ones, so both lengths are tried.
    for (const int taps : { 3361, 60000 })
    {
        juce::AudioBuffer<float> response (2, taps);
        juce::Random random (taps);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < taps; ++i)
                response.setSample (c, i, (random.nextFloat() - 0.5f) * std::exp (-4.0f * static_cast<float> (i) / static_cast<float> (taps)));
        zalmor::dsp::ConvolutionEngine engine;
        // The 44.1 kHz response must be resampled for 48 kHz: 3361 taps become about 3658. That
        // may allocate, so it happens before the guard exists.
        engine.loadImpulseResponse (std::move (response), 44100.0);
        engine.prepare (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        zalmor::testing::RealtimeGuard guard;
        for (int call = 0; call < 200; ++call)
        {
            // nextInt gives 0 to 511, so lengths run from 1 to the prepared 512 and calls end
            // anywhere inside a partition.
            const int length = 1 + random.nextInt (512);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            engine.process (buffer.getArrayOfWritePointers(), 2, length);
            // Resets follow calls 50, 100, 150 and 200, inside the guarded stretch.
            if (call % 50 == 49)
                engine.reset();
        }
        EXPECT_EQ (guard.allocations(), 0u) << taps << " taps";
        EXPECT_EQ (guard.locks(), 0u) << taps << " taps";
    }
}
