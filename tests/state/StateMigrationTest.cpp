// Documents of every older layout, written by hand into fixtures/, restore to the parameters their
// authors meant; the migrations themselves on small documents.
#include "processor/PluginProcessor.h"
#include "processor/StateMigration.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// A void value leaves the child without a "value" property, so { "ampBoost", juce::var() } becomes
// a PARAM that is present but has nothing to read. The tests rely on this to tell a valueless
// parameter from a missing one and from one that holds 0.
juce::ValueTree documentOf (std::initializer_list<std::pair<const char*, juce::var>> params)
{
    juce::ValueTree tree ("PARAMS");
    for (const auto& [id, value] : params)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        if (! value.isVoid())
            child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

// Both migrations edit the tree in place, so a caller that still needs the earlier state has to
// take a deep copy first.
void migrate (juce::ValueTree& tree)
{
    zalmor::migrateLegacyPedalParameters (tree);
    zalmor::migrateLegacyFxParameters (tree);
}

// The expected values are in each parameter's own units, not 0..1, and the bindings are raw
// integer keys. A parameter left out of the map is not checked.
struct FixtureCase
{
    const char* file;
    std::map<juce::String, float> expected;
    std::vector<std::pair<juce::String, int>> bindings;
    juce::String presetName;
};

class GoldenFixtures : public ::testing::TestWithParam<FixtureCase>
{
};

// The fixture is wrapped as a host blob and restored by the processor, so the parameters are
// checked after the whole restore path and not just after the migration functions.
TEST_P (GoldenFixtures, RestoreToTheExpectedParameters)
{
    const auto& c = GetParam();
    const auto file = juce::File (ZALMOR_SOURCE_DIR).getChildFile ("tests/state/fixtures").getChildFile (c.file);
    const auto xml = juce::parseXML (file);
    // Stops here if the fixture is missing or is not XML, because the pointer is dereferenced
    // below.
    ASSERT_NE (xml, nullptr) << file.getFullPathName();

    ZALMORAudioProcessor processor;
    // Values an older document must not inherit from the instance it is restored into.
    for (const char* id : { "ampBoost", "transposeon", "fx1Sync", "fx2Shimmer" })
        processor.valueTreeState.getParameter (id)->setValueNotifyingHost (1.0f);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    for (const auto& [id, value] : c.expected)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // getValue() is normalised to 0..1, so it is converted back before the comparison. The
        // tolerance absorbs the float rounding of that round trip.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), value, 1e-4f) << c.file << ": " << id;
    }
    for (const auto& [name, key] : c.bindings)
        EXPECT_EQ (processor.midiMappings.entry (processor.midiMappings.findEntryByName (name)).key.load(), key) << name;
    EXPECT_EQ (processor.valueTreeState.state.getProperty ("zalmorCurrentPresetName").toString(), c.presetName);
}

// The three pedal encodings hold one digit per slot, lowest slot first, in base 16 (chain), 7
// (board) and 5 (slots). Pedals 1, 2, 3 give 1 + 2*16 + 3*256 = 801, 1 + 2*7 + 3*49 = 162 and 1 +
// 2*5 + 3*25 = 86. The current layout's chain 1841 is 0x731, while its board and slots are both
// expected to be 5, so they are not recomputed from the chain. The last argument turns
// "pedal-board-layout.xml" into "pedal_board_layout", as test names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (
    OlderLayouts, GoldenFixtures,
    ::testing::Values (
        FixtureCase { "pedal-board-layout.xml",
                      { { "pedalChain", 801 }, { "pedalBoard", 162 }, { "pedalSlots", 86 }, { "fx2Type", 2 },
                        { "fx2Shimmer", 1 }, { "fxStereo", 1 }, { "fxEchoStereo", 1 }, { "fxChamberStereo", 1 },
                        { "fx1Sync", 0 }, { "fx1PingPong", 1 }, { "ampBoost", 0 }, { "transposeon", 0 },
                        { "input", 1.5f }, { "irChoice", 3 }, { "depth", 0.5f } },
                      {}, {} },
        FixtureCase { "pedal-slots-layout.xml",
                      { { "pedalChain", 20 }, { "pedalBoard", 11 }, { "pedalSlots", 9 }, { "fxStereo", 0 },
                        { "fxEchoStereo", 0 }, { "fxChamberStereo", 0 }, { "fx2Shimmer", 0 }, { "fx1Mix", 0.25f },
                        { "p2On", 1 }, { "ampBoost", 0 } },
                      {}, {} },
        FixtureCase { "pedal-order-layout.xml",
                      { { "pedalChain", 19 }, { "pedalBoard", 10 }, { "pedalSlots", 8 }, { "fx2Type", 2 },
                        { "fx2Shimmer", 0 }, { "fxEchoStereo", 0 }, { "fxChamberStereo", 0 }, { "ampBoost", 1 },
                        { "transposeon", 0 }, { "pedalOrder", 23 } },
                      {}, {} },
        FixtureCase { "current-layout.xml",
                      { { "pedalChain", 1841 }, { "pedalBoard", 5 }, { "pedalSlots", 5 }, { "fxEchoStereo", 1 },
                        { "fxChamberStereo", 0 }, { "fx2Type", 3 }, { "fx1PingPong", 0 }, { "fx2Shimmer", 0 },
                        { "transposeon", 1 }, { "transpose", -5 } },
                      { { "depth", 0x2008 }, { "midiBlock1On", 70 } },
                      "Heavy Rhythm" }),
    [] (const auto& testCase) { return juce::File::createLegalFileName (testCase.param.file).replace ("-", "_").upToFirstOccurrenceOf (".", false, false).toStdString(); });

TEST (PedalMigration, WhichSourceWinsAndHowValuesAreRead)
{
    struct Case
    {
        juce::ValueTree document;
        double chain, board, slots;
    };
    // Each row gives a document and the three encodings it must end up with. 2400 is 6666 in base
    // 7; the repeated pedal is kept once, and 6 does not fit a base 5 digit, so the slots become
    // 0. 624.6 must be read as 624, which is 4444 in base 5, because 625 would leave four zero
    // digits. Negative and non-numeric boards read as an empty board.
    const Case cases[] = {
        { documentOf ({ { "pedalChain", juce::var() }, { "pedalBoard", 162 } }), 801, 162, 86 }, // valueless chain
        { documentOf ({ { "pedalBoard", 2400.4 } }), 6, 6, 0 },     // digits 6, 6, 6, 6: ZU-Z once
        { documentOf ({ { "pedalBoard", -3 } }), 0, 0, 0 },
        { documentOf ({ { "pedalBoard", "nan" } }), 0, 0, 0 },
        { documentOf ({ { "pedalSlots", 624.6 } }), 4, 4, 4 },
        { documentOf ({ { "pedalOrder", 5 } }), 1, 1, 1 },           // no pedal on: Scream alone
        { documentOf ({}), 1, 1, 1 },
        { documentOf ({ { "pedalChain", 0x0721 }, { "pedalBoard", 3 } }), 0x0721, 3, 0 },
        { documentOf ({ { "pedalSlots", 9 }, { "pedalBoard", 0 } }), 0, 0, 0 }, // the board wins over the slots
    };
    for (const auto& c : cases)
    {
        // The table keeps its own document untouched, so a failure message shows the input and not
        // the migrated result.
        auto tree = c.document.createCopy();
        zalmor::migrateLegacyPedalParameters (tree);
        EXPECT_EQ (zalmor::getParamValue (tree, "pedalChain"), c.chain) << c.document.toXmlString();
        // 0x0721 marks the row that already has a usable chain. There the migration must leave the
        // board at 3 and add no slots, so that row's slots number is not compared.
        if (c.chain != 0x0721)
        {
            EXPECT_EQ (zalmor::getParamValue (tree, "pedalBoard"), c.board) << c.document.toXmlString();
            EXPECT_EQ (zalmor::getParamValue (tree, "pedalSlots"), c.slots) << c.document.toXmlString();
        }
        else
        {
            EXPECT_EQ (zalmor::getParamValue (tree, "pedalBoard"), 3);
            // Looks for the child itself, since a value of 0 would not show whether the parameter
            // had been added.
            EXPECT_FALSE (zalmor::findParamChild (tree, "pedalSlots").isValid());
        }
    }
}

TEST (PedalMigration, ValuelessEncodingsFallThroughAndOlderOnesDropWhatTheyCannotHold)
{
    // Children without values count as missing: the chain comes from the oldest layout.
    auto tree = documentOf ({ { "pedalSlots", 1 }, { "pedalBoard", 1 } });
    zalmor::findParamChild (tree, "pedalBoard").removeProperty ("value", nullptr);
    zalmor::findParamChild (tree, "pedalSlots").removeProperty ("value", nullptr);
    // Without a pedal switched on the oldest layout would give chain 1, so the 2 expected below
    // shows that p2On was really read.
    zalmor::setParamValue (tree, "p2On", 1);
    zalmor::migrateLegacyPedalParameters (tree);
    EXPECT_EQ (zalmor::getParamValue (tree, "pedalChain"), 2);

    // ZU-Z in slot 2 is beyond what "pedalSlots" can hold, so it writes an empty slot there.
    auto board = documentOf ({ { "pedalBoard", 1 + 6 * 7 } });
    zalmor::migrateLegacyPedalParameters (board);
    EXPECT_EQ (zalmor::getParamValue (board, "pedalChain"), 1 + 6 * 16);
    EXPECT_EQ (zalmor::getParamValue (board, "pedalBoard"), 1 + 6 * 7);
    EXPECT_EQ (zalmor::getParamValue (board, "pedalSlots"), 1);
}

TEST (FxMigration, StereoSwitchesShimmerAndDefaults)
{
    // A document with no parameters at all shows the defaults the migration adds; fx1PingPong is
    // the one here that starts at 1.
    auto bare = documentOf ({});
    zalmor::migrateLegacyFxParameters (bare);
    for (const auto& [id, v] : std::initializer_list<std::pair<const char*, double>> {
             { "fxStereo", 0 }, { "fxEchoStereo", 0 }, { "fxChamberStereo", 0 }, { "fx2Shimmer", 0 }, { "fx1Sync", 0 }, { "fx1PingPong", 1 } })
        EXPECT_EQ (zalmor::getParamValue (bare, id), v) << id;

    // Type 4 is folded into type 2, but a shimmer value already in the document stays 0. Likewise
    // the old fxStereo switch fills in only the missing fxChamberStereo and does not overwrite
    // fxEchoStereo.
    auto typed = documentOf ({ { "fx2Type", 4 }, { "fx2Shimmer", 0 }, { "fxStereo", 1 }, { "fxEchoStereo", 0 } });
    zalmor::migrateLegacyFxParameters (typed);
    EXPECT_EQ (zalmor::getParamValue (typed, "fx2Type"), 2);
    EXPECT_EQ (zalmor::getParamValue (typed, "fx2Shimmer"), 0);
    EXPECT_EQ (zalmor::getParamValue (typed, "fxEchoStereo"), 0);
    EXPECT_EQ (zalmor::getParamValue (typed, "fxChamberStereo"), 1);
}

TEST (Migrations, RunningTwiceChangesNothingMore)
{
    for (const char* file : { "pedal-board-layout.xml", "pedal-slots-layout.xml", "pedal-order-layout.xml", "current-layout.xml" })
    {
        const auto xml = juce::parseXML (juce::File (ZALMOR_SOURCE_DIR).getChildFile ("tests/state/fixtures").getChildFile (file));
        ASSERT_NE (xml, nullptr);
        auto once = juce::ValueTree::fromXml (*xml);
        migrate (once);
        // createCopy is a deep copy. Plain assignment would make both names refer to the same
        // tree, and the comparison below could not fail.
        auto twice = once.createCopy();
        migrate (twice);
        EXPECT_TRUE (once.isEquivalentTo (twice)) << file;
    }
}

// A valueless parameter gets 0, an existing value is kept and a missing parameter is added with a
// value. The final count of 3 shows that ampBoost was completed in place and not added a second
// time.
TEST (Migrations, EnsureParamExists)
{
    auto tree = documentOf ({ { "ampBoost", juce::var() }, { "transposeon", 1 } });
    zalmor::ensureParamExists (tree, "ampBoost");
    zalmor::ensureParamExists (tree, "transposeon");
    zalmor::ensureParamExists (tree, "fx1Sync");
    EXPECT_EQ (zalmor::getParamValue (tree, "ampBoost"), 0);
    EXPECT_EQ (zalmor::getParamValue (tree, "transposeon"), 1);
    EXPECT_TRUE (zalmor::findParamChild (tree, "fx1Sync").hasProperty ("value"));
    EXPECT_EQ (tree.getNumChildren(), 3);
}
} // namespace
