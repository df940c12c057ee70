// The registry on a real processor's parameters: targets, slot controls following the pedal chain,
// absolute and toggle bindings, learn, and which stored bindings a restore accepts.
#include "processor/PluginProcessor.h"
#include "tests/support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using zalmor::MidiMappingRegistry;

// Each test gets a fresh processor, so bindings and parameter values don't carry over. The helpers
// set and read parameters in their own units, not normalised, which is why a chain such as 0x0031
// can be passed as it stands.
class RegistryTest : public ::testing::Test
{
protected:
    ZALMORAudioProcessor processor;
    // Refers into the processor, so it has to be declared after it.
    MidiMappingRegistry& registry = processor.midiMappings;

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.valueTreeState.getParameter (id); }
    float value (const char* id) { return zalmor::testing::valueOf (processor, id); }
    void set (const char* id, float v) { zalmor::testing::setParameter (processor, id, v); }
    int index (const char* name) { return registry.findEntryByName (name); }
    // Writes the key straight into the entry, past the checks a restore makes. A key is (channel -
    // 1) * 256 + number + 1, with 0x1000 added for a note and 0x2000 for a toggle; 0 means
    // unassigned.
    void bind (const char* name, int key) { registry.entry (index (name)).key.store (key); }

    static juce::MidiMessage cc (int channel, int number, int v) { return juce::MidiMessage::controllerEvent (channel, number, v); }
    static juce::MidiMessage noteOn (int channel, int number, int velocity)
    {
        // JUCE overloads the velocity as float or uint8, so the cast chooses the 0 to 127 form.
        return juce::MidiMessage::noteOn (channel, number, static_cast<juce::uint8> (velocity));
    }
    static juce::MidiMessage noteOff (int channel, int number) { return juce::MidiMessage::noteOff (channel, number); }
};

TEST_F (RegistryTest, HoldsEveryParameterThenTheThirtyTwoSlotControls)
{
    // 98 parameters and four slots of eight controls make 130. Within a slot the order is On, Knob
    // 1 to 5, Switch 1 and 2, so the last entry is 98 + 3 * 8 + 7 = 129. An index outside the
    // range gives an empty id at either end.
    ASSERT_EQ (registry.getEntryCount(), 130);
    ASSERT_EQ (registry.getFirstChainSlotEntry(), 98);
    EXPECT_EQ (registry.entryParameterId (0), "input");
    EXPECT_EQ (registry.entryParameterId (98), "midiBlock1On");
    EXPECT_EQ (registry.entryParameterId (103), "midiBlock1Knob5");
    EXPECT_EQ (registry.entryParameterId (105), "midiBlock1Switch2");
    EXPECT_EQ (registry.entryParameterId (129), "midiBlock4Switch2");
    EXPECT_EQ (registry.entryParameterId (130), "");
    EXPECT_EQ (registry.entryParameterId (-1), "");
    EXPECT_TRUE (registry.isPedalEntry (index ("p1Drive")));
    EXPECT_FALSE (registry.isPedalEntry (index ("pre")));
    EXPECT_FALSE (registry.isPedalEntry (index ("pedalChain")));
}

// The chain-slot controls follow the pedal's face: Knob 1 is the first knob on the unit, whatever
// the order its update takes its controls in (Chaos, Merciless and ZU-Z differ there).
TEST_F (RegistryTest, SlotControlsFollowEachPedalsFace)
{
    // One row for each pedal, with columns in the slot order On, five knobs, two switches. A null
    // marks a control the pedal doesn't have, for which the registry must return no parameter.
    const std::vector<std::vector<const char*>> faces = {
        { "p1On", "p1Drive", "p1Tone", "p1Level", "p1Mix", nullptr, "p1Mode", nullptr },
        { "p2On", "p2Dist", "p2Tone", "p2Level", "p2Mix", nullptr, "p2Mode", nullptr },
        { "p3On", "p3Fuzz", "p3Tone", "p3Burn", "p3Mix", nullptr, "p3Mode", nullptr },
        { "p4On", "p4Dist", "p4Level", "p4High", "p4Low", "p4Mix", "p4Mode", nullptr },
        { "p5On", "p5Level", "p5Tone", "p5Drive", nullptr, nullptr, nullptr, nullptr },
        { "p6On", "p6Bass", "p6Tone", "p6Level", "p6Drive", nullptr, "p6Push", nullptr },
        { "p7On", "p7Loudness", "p7Filter", "p7Sustain", "p7Mix", nullptr, "p7Crunch", "p7Scoop" },
    };
    for (size_t pedal = 0; pedal < faces.size(); ++pedal)
    {
        // A chain field holds the pedal number plus one, so this puts the pedal alone in the first
        // slot, whose controls start at getFirstChainSlotEntry.
        set ("pedalChain", static_cast<float> (pedal + 1));
        for (int control = 0; control < MidiMappingRegistry::controlsPerSlot; ++control)
        {
            const auto* parameter = registry.parameterForEntry (registry.getFirstChainSlotEntry() + control);
            const char* expected = faces[pedal][static_cast<size_t> (control)];
            if (expected == nullptr)
                EXPECT_EQ (parameter, nullptr) << "pedal " << pedal << " control " << control;
            else
                EXPECT_TRUE (parameter != nullptr && parameter->getParameterID() == expected)
                    << "pedal " << pedal << " control " << control << ": expected " << expected;
        }
    }
}

TEST_F (RegistryTest, MessageKeys)
{
    struct Case { juce::MidiMessage message; int key; };
    // Numbers are stored plus one so that controller 0 on channel 1 gives 1 and not the 0 of "no
    // key". A note's press and release share one key, which lets the release find the binding its
    // press used. Pitch wheel, program change and aftertouch can't be bound and give 0.
    const Case cases[] = {
        { cc (1, 7, 100), 8 },
        { cc (16, 0, 0), 15 * 256 + 1 },
        { noteOn (3, 60, 100), 2 * 256 + 61 + 0x1000 },
        { noteOff (3, 60), 2 * 256 + 61 + 0x1000 },
        { noteOn (1, 127, 0), 128 + 0x1000 },
        { juce::MidiMessage::pitchWheel (1, 8000), 0 },
        { juce::MidiMessage::programChange (1, 5), 0 },
        { juce::MidiMessage::aftertouchChange (1, 60, 10), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zalmor::midiMappingKey (c.message), c.key) << c.message.getDescription();
}

TEST_F (RegistryTest, ChainSlotsFollowThePedalChain)
{
    struct Case { int chain; std::array<int, 4> pedals; };
    // Each slot is four bits of the chain, lowest first, and the result is the field less one, or
    // -1 for an empty slot. 0x1020 reads as 0, 2, 0, 1 and so gives -1, 1, -1, 0: gaps stay where
    // they are and later pedals don't move up.
    const Case cases[] = {
        { 0x0001, { 0, -1, -1, -1 } },
        { 0x7654, { 3, 4, 5, 6 } },
        { 0x1111, { 0, -1, -1, -1 } },   // a pedal counts only in its first slot
        { 0x0089, { -1, -1, -1, -1 } },  // fields 8 and above are empty
        { 0x1020, { -1, 1, -1, 0 } },
        { 0, { -1, -1, -1, -1 } },
    };
    for (const auto& c : cases)
    {
        set ("pedalChain", static_cast<float> (c.chain));
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ (registry.pedalInChainSlot (slot), c.pedals[static_cast<size_t> (slot)]) << std::hex << c.chain << " slot " << slot;
    }
}

TEST_F (RegistryTest, SlotControlDrivesWhicheverPedalSitsInTheSlot)
{
    // The binding belongs to the slot, not to a pedal, so the chain can change below without
    // binding again.
    bind ("midiBlock2Knob1", 8); // CC 7 on channel 1
    set ("pedalChain", 0x0031); // Scream, Hyper

    registry.handleMidiMessage (cc (1, 7, 127));
    EXPECT_FLOAT_EQ (value ("p3Fuzz"), 1.0f);

    set ("pedalChain", 0x0071); // Scream, Swole: Swole's Knob 1 is its loudness
    registry.handleMidiMessage (cc (1, 7, 0));
    EXPECT_FLOAT_EQ (value ("p7Loudness"), 0.0f);
    // The pedal that left the board keeps the value it was last driven to.
    EXPECT_FLOAT_EQ (value ("p3Fuzz"), 1.0f);

    // The way back follows the chain too: a pedal parameter on the board leads to its slot
    // control, one off the board to its own entry.
    EXPECT_EQ (registry.entryForParameterId ("p7Loudness"), index ("midiBlock2Knob1"));
    EXPECT_EQ (registry.entryForParameterId ("p3Fuzz"), index ("p3Fuzz")); // not on the board
    EXPECT_EQ (registry.entryDisplayName (index ("midiBlock2Knob1")), "Block 2 Knob 1 (Swole Loudness)");
    EXPECT_EQ (registry.entryDisplayName (index ("midiBlock2Knob5")), "Block 2 Knob 5 (not available)");

    // From the low end the fields read 1, 7, 1, so slot 3 repeats the pedal of slot 1 and its
    // controls lead to no parameter.
    set ("pedalChain", 0x0171); // Swole repeated in slot 3
    EXPECT_EQ (registry.parameterForEntry (index ("midiBlock3On")), nullptr);
    EXPECT_EQ (registry.entryDisplayName (index ("midiBlock3On")), "Block 3 On (not available)");
}

TEST_F (RegistryTest, PedalParametersAreNeverDrivenDirectly)
{
    set ("pedalChain", 0x0001);
    set ("p1Drive", 0.5f);
    // The pedal sits in slot 1 and its own entry is bound, yet the message must do nothing: pedals
    // are reached through slot controls. Starting at 0.5 makes a move to either end show.
    bind ("p1Drive", 8);
    registry.handleMidiMessage (cc (1, 7, 127));
    EXPECT_FLOAT_EQ (value ("p1Drive"), 0.5f);
}

TEST_F (RegistryTest, AbsoluteBindings)
{
    bind ("depth", 8);                    // CC 7
    bind ("fxbypass", 9);                 // CC 8, a switch
    bind ("tight", 61 + 0x1000);          // note 60
    bind ("ampBank", 62 + 0x1000);        // note 61, a switch

    registry.handleMidiMessage (cc (1, 7, 64));
    EXPECT_NEAR (value ("depth"), 64.0f / 127.0f, 1e-4f);
    // A switch bound to a controller turns at the middle: 64 is on, 63 is off.
    registry.handleMidiMessage (cc (1, 8, 64));
    EXPECT_EQ (value ("fxbypass"), 1.0f);
    registry.handleMidiMessage (cc (1, 8, 63));
    EXPECT_EQ (value ("fxbypass"), 0.0f);

    // For a note the velocity is the value and the release sends 0, so the parameter is held for
    // as long as the key is.
    registry.handleMidiMessage (noteOn (1, 60, 100));
    EXPECT_NEAR (value ("tight"), 100.0f / 127.0f, 1e-3f);
    registry.handleMidiMessage (noteOff (1, 60));
    EXPECT_EQ (value ("tight"), 0.0f);

    // A note needs no middle to pass: even velocity 1 switches on, where a controller value of 1
    // would be off.
    registry.handleMidiMessage (noteOn (1, 61, 1));
    EXPECT_EQ (value ("ampBank"), 1.0f);
    registry.handleMidiMessage (noteOn (1, 61, 0)); // velocity 0 is a release
    EXPECT_EQ (value ("ampBank"), 0.0f);

    // Another channel is another key.
    registry.handleMidiMessage (cc (2, 7, 0));
    // Controller 7 on channel 2 has key 256 + 8 = 264, not the bound 8, so the earlier value
    // stands.
    EXPECT_NEAR (value ("depth"), 64.0f / 127.0f, 1e-4f);
}

TEST_F (RegistryTest, ToggleFlipsOncePerPress)
{
    bind ("fxbypass", 9 | zalmor::toggleKeyFlag);
    bind ("tame", 9 | zalmor::toggleKeyFlag); // both respond to one key
    set ("tame", 0.7f);

    // The repeated 127s are one press held down, since no low value comes between them. Each
    // parameter flips from its own state: fxbypass goes from off to on, while tame at 0.7 counts
    // as on and goes to 0.
    for (int v : { 127, 127, 127 })
        registry.handleMidiMessage (cc (1, 8, v));
    EXPECT_EQ (value ("fxbypass"), 1.0f);
    EXPECT_EQ (value ("tame"), 0.0f);

    // Going back to 0 flips nothing but ends the press, so the 100 that follows counts as a new
    // one.
    registry.handleMidiMessage (cc (1, 8, 0));
    EXPECT_EQ (value ("fxbypass"), 1.0f);
    registry.handleMidiMessage (cc (1, 8, 100));
    EXPECT_EQ (value ("fxbypass"), 0.0f);
    EXPECT_EQ (value ("tame"), 1.0f);
}

TEST_F (RegistryTest, LearnTakesTheFirstQualifyingMessageAndDrivesNothing)
{
    set ("gatebypass", 0.0f);
    // A request is the entry index with the toggle flag added if wanted, and -1 when nothing is
    // being learned. The flag passes into the learned key.
    registry.learnRequest.store (index ("gatebypass") | zalmor::toggleKeyFlag);

    registry.handleMidiMessage (noteOn (5, 40, 0)); // a release does not complete a learn
    EXPECT_EQ (registry.learnRequest.load(), index ("gatebypass") | zalmor::toggleKeyFlag);
    registry.handleMidiMessage (noteOn (5, 40, 90));
    EXPECT_EQ (registry.learnRequest.load(), -1);
    EXPECT_TRUE (registry.learnedFlag.load());
    const int learned = registry.entry (index ("gatebypass")).key.load();
    // Channel 5 gives 4 * 256, note 40 gives 41, and the note and toggle flags follow: 13353.
    EXPECT_EQ (learned, 4 * 256 + 41 + 0x1000 + 0x2000);
    EXPECT_EQ (value ("gatebypass"), 0.0f);
    EXPECT_EQ (registry.entryKeyText (index ("gatebypass")), "Ch 5 Note 40 (toggle)");

    // The learning press was remembered: its release does nothing, the next press flips.
    registry.handleMidiMessage (noteOff (5, 40));
    EXPECT_EQ (value ("gatebypass"), 0.0f);
    registry.handleMidiMessage (noteOn (5, 40, 90));
    EXPECT_EQ (value ("gatebypass"), 1.0f);

    // A controller completes a learn at any value, even 0.
    registry.learnRequest.store (index ("depth"));
    // This request had no toggle flag, so the binding is absolute, and controller 1 on channel 1
    // becomes key 2.
    registry.handleMidiMessage (cc (1, 1, 0));
    EXPECT_EQ (registry.entry (index ("depth")).key.load(), 2);
    EXPECT_EQ (registry.entryKeyText (index ("depth")), "Ch 1 CC 1 (absolute)");
    EXPECT_EQ (registry.entryKeyText (index ("input")), "Unassigned");
}

TEST_F (RegistryTest, RestoreAcceptsOnlyKeysWeCouldHaveWritten)
{
    struct Case { juce::var key; bool accepted; };
    // The second key is the highest one accepted: a toggled note 127 on channel 16. Text is read
    // as a number, but the whole of it must be one and it must fit: 4294967304 is 2 to the 32nd
    // plus 8, and the low byte of -255 is 1, so a careless conversion would let both through.
    const Case cases[] = {
        { 8, true },
        { 0x2000 | 0x1000 | 0xF00 | 128, true },
        { "300", true },
        { 0x2000, false },              // no number
        { 0x4000 | 8, false },          // bit 14
        { 129, false },                 // number byte beyond 128
        { -255, false },                // negative: its low byte alone would look valid
        { "-255", false },
        { "4294967304", false },        // wraps to 8 in 32 bits
        { "8x", false },
        { juce::var(), false },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("MidiMappings");
        juce::ValueTree binding ("Binding");
        binding.setProperty ("parameter", "depth", nullptr);
        binding.setProperty ("key", c.key, nullptr);
        tree.appendChild (binding, nullptr);
        // A restore clears what was bound before, so a refused key reads as 0 even right after an
        // accepted one.
        registry.fromValueTree (tree);
        EXPECT_EQ (registry.entry (index ("depth")).key.load() != 0, c.accepted) << c.key.toString();
    }
}

TEST_F (RegistryTest, RestoreReplacesEveryBindingAndCancelsLearn)
{
    // The chain has to stand before the restore, because a stored pedal parameter is moved to the
    // control of the slot its pedal is in now.
    set ("pedalChain", 0x0051); // Scream, Merciless
    // A binding and a pending learn are set up so that both can be seen to go.
    bind ("input", 8);
    registry.learnRequest.store (index ("output"));

    juce::ValueTree tree ("MidiMappings");
    for (const auto& [name, key] : std::initializer_list<std::pair<const char*, int>> {
             { "p5Drive", 20 }, { "depth", 30 }, { "depth", 31 }, { "noSuchThing", 40 } })
    {
        juce::ValueTree binding ("Whatever"); // any child type is read
        binding.setProperty ("parameter", name, nullptr);
        binding.setProperty ("key", key, nullptr);
        tree.appendChild (binding, nullptr);
    }
    registry.fromValueTree (tree);

    EXPECT_EQ (registry.learnRequest.load(), -1);
    EXPECT_EQ (registry.entry (index ("input")).key.load(), 0);
    EXPECT_EQ (registry.entry (index ("midiBlock2Knob3")).key.load(), 20); // Merciless's drive is its Knob 3
    EXPECT_EQ (registry.entry (index ("depth")).key.load(), 31);           // the later one wins

    const auto saved = registry.toValueTree();
    // Four children went in and two come out: the unknown name was dropped and the second "depth"
    // replaced the first. Entries are saved in registry order, so "depth" comes ahead of the slot
    // controls at the end.
    ASSERT_EQ (saved.getNumChildren(), 2);
    EXPECT_EQ (saved.getChild (0).getProperty ("parameter").toString(), "depth");
    EXPECT_EQ (saved.getChild (1).getProperty ("parameter").toString(), "midiBlock2Knob3");
    EXPECT_EQ (static_cast<int> (saved.getChild (1).getProperty ("key")), 20);

    // An invalid tree counts as one without bindings and clears them all.
    registry.fromValueTree ({});
    EXPECT_EQ (registry.toValueTree().getNumChildren(), 0);
}
} // namespace
