// MIDI control lands on the sample it was sent at: the block is rendered up to each bound message
// (or any keyed message while learning) and only then is the message applied.
#include "processor/PluginProcessor.h"
#include "tests/support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr float level = 0.01f;

class SampleAccurateMidi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Bypassed after the input gain with the gate off, the output is the input times the input gain.
        set ("bypass", 1.0f);
        set ("gatebypass", 1.0f);
        processor.prepareToPlay (48000.0, 512);
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.valueTreeState.getParameter (id); }
    void set (const char* id, float v) { zalmor::testing::setParameter (processor, id, v); }
    float value (const char* id) { return zalmor::testing::valueOf (processor, id); }
    int index (const char* name) { return processor.midiMappings.findEntryByName (name); }

    // What the block made of its input, lined up with it: the bypassed path is as late as the reported
    // latency, so a second block of the same input, without MIDI, brings out the block's last samples.
    juce::AudioBuffer<float> run (juce::MidiBuffer& midi, int samples = 512)
    {
        const int late = processor.getLatencySamples();
        EXPECT_LT (late, samples);
        juce::AudioBuffer<float> buffer (2, samples), out (2, samples);
        const auto render = [&] (juce::MidiBuffer& messages)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, samples);
            processor.processBlock (buffer, messages);
        };
        render (midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, 0, buffer, c, late, samples - late);
        juce::MidiBuffer none;
        render (none);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, samples - late, buffer, c, 0, late);
        return out;
    }

    static float gainOf (float db) { return std::pow (10.0f, db / 20.0f); }

    ZALMORAudioProcessor processor;
};

TEST_F (SampleAccurateMidi, ControllerNoteAndLearnInOneBlock)
{
    auto& registry = processor.midiMappings;
    registry.entry (index ("input")).key.store (8);                                   // CC 7, absolute
    registry.entry (index ("fxbypass")).key.store (61 + zalmor::noteKeyFlag + zalmor::toggleKeyFlag); // note 60
    registry.learnRequest.store (index ("output"));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 100), 20);         // unkeyed: ignored
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 5), 50);  // completes the learn
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 100);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 200);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 300); // now bound to "output"
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 400);

    const auto out = run (midi);
    const float full = gainOf (24.0f) * level;
    const float* x = out.getReadPointer (0);

    // Up to sample 100 the old gain; then a ramp to +24 dB ending at 200, where the next chunk starts.
    EXPECT_FLOAT_EQ (x[0], level);
    EXPECT_FLOAT_EQ (x[99], level);
    EXPECT_FLOAT_EQ (x[100], level);
    EXPECT_GT (x[101], level);
    EXPECT_NEAR (x[199], level + (full - level) * 99.0f / 100.0f, 1e-5f);
    EXPECT_FLOAT_EQ (x[200], full);
    EXPECT_FLOAT_EQ (x[399], full);
    EXPECT_FLOAT_EQ (x[400], full);
    EXPECT_LT (x[401], full);
    EXPECT_NEAR (x[511], full + (gainOf (-24.0f) * level - full) * 111.0f / 112.0f, 1e-5f);
    EXPECT_EQ (out.getSample (1, 250), x[250]);

    EXPECT_EQ (value ("fxbypass"), 1.0f);
    EXPECT_EQ (registry.learnRequest.load(), -1);
    EXPECT_EQ (registry.entry (index ("output")).key.load(), 21);
    EXPECT_FLOAT_EQ (value ("output"), 24.0f); // driven by the second message, not the learning one
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (SampleAccurateMidi, UnboundMessagesLeaveTheBlockWhole)
{
    processor.midiMappings.entry (index ("depth")).key.store (8);
    set ("input", 24.0f); // the next block ramps to it across whatever chunk it renders first

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 9, 64), 100);  // unbound controller
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 64), 120);  // bound number, other channel
    midi.addEvent (juce::MidiMessage::programChange (1, 3), 150);
    const juce::uint8 sysex[] = { 1, 2, 3, 4 };
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, 4), 160);

    const auto out = run (midi);
    const float full = gainOf (24.0f) * level;
    EXPECT_NEAR (out.getSample (0, 100), level + (full - level) * 100.0f / 512.0f, 1e-6f);
    EXPECT_NEAR (out.getSample (0, 511), level + (full - level) * 511.0f / 512.0f, 1e-6f);
}

TEST_F (SampleAccurateMidi, NoteOffAndLateEventsSplitAsTheyShould)
{
    auto& registry = processor.midiMappings;
    registry.entry (index ("input")).key.store (61 + zalmor::noteKeyFlag); // note 60, absolute

    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    run (on);
    ASSERT_FLOAT_EQ (value ("input"), 24.0f);
    juce::MidiBuffer settle;
    run (settle);

    // The release at 256 splits the block; one beyond the block applies after all of it is rendered.
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, 60), 256);
    off.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 9000);
    const auto out = run (off);
    const float full = gainOf (24.0f) * level;
    EXPECT_FLOAT_EQ (out.getSample (0, 255), full);
    EXPECT_FLOAT_EQ (out.getSample (0, 256), full);
    EXPECT_LT (out.getSample (0, 300), full);
    EXPECT_FLOAT_EQ (value ("input"), 24.0f);
}
} // namespace
