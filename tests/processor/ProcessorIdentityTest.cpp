/*
 * Checks what a host learns from the processor before playback, namely its identity, its bus
 * layouts and its behaviour when the host itself bypasses it. The layout test asks about candidate
 * layouts without applying them, while the mono bypass test applies one first because the result
 * depends on the active channel counts. Both bypass tests call processBlockBypassed on a processor
 * that was never prepared, so that path must not rely on prepareToPlay.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    Set input, output;
    bool accepted;
};

TEST (ProcessorIdentity, ReportsWhatHostsRead)
{
    ZALMORAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "ZALMOR");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // The layout has a parameter with the ID "bypass", but it is not offered to the host as the
    // official bypass. Host bypass therefore arrives through processBlockBypassed, which the last
    // two tests cover.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorIdentity, AcceptsMonoToMonoMonoToStereoAndStereoToStereoOnly)
{
    const LayoutCase cases[] = {
        { Set::mono(), Set::mono(), true },          { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },      { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },   { Set::stereo(), Set::disabled(), false },
        { Set::createLCR(), Set::stereo(), false },  { Set::stereo(), Set::quadraphonic(), false },
    };

    ZALMORAudioProcessor processor;
    for (const auto& c : cases)
    {
        // A fresh layout per case, because add appends: reusing one would pile up buses and test a
        // different question.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (ProcessorIdentity, HostBypassPassesMonoInputToBothChannels)
{
    ZALMORAudioProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout ({ { Set::mono() }, { Set::stereo() } }));
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, 0.01f * static_cast<float> (i));
        // The 5.0 is a marker for stale data in the channel that has no input. If bypass left it
        // alone, the right channel check below would read 5.0 instead of the left ramp.
        buffer.setSample (1, i, 5.0f);
    }
    processor.processBlockBypassed (buffer, midi);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), 0.01f * static_cast<float> (i));
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), 0.01f * static_cast<float> (i));
    }
}

TEST (ProcessorIdentity, HostBypassLeavesStereoUntouched)
{
    ZALMORAudioProcessor processor;
    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    for (int i = 0; i < 16; ++i)
    {
        // The channels differ in value and sign so that copying left to right, or mixing the two,
        // would show.
        buffer.setSample (0, i, 0.1f);
        buffer.setSample (1, i, -0.2f);
    }
    processor.processBlockBypassed (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 7), 0.1f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 7), -0.2f);
}
} // namespace
