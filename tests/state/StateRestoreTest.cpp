// Save and restore through the host blob: a round trip reproduces the document, refused data changes
// nothing, values that are not numbers become defaults, and the custom response's path survives.
#include "processor/PluginProcessor.h"

#include "../cabinets/TestWavFiles.h"
#include "tests/support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace
{
// Blobs from here serve both as input for a restore and as a snapshot: comparing two of them byte
// for byte shows whether any saved state changed.
juce::MemoryBlock save (ZALMORAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void restore (ZALMORAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

// Text that does not parse gives an empty blob, so malformed documents have to go through rawBlob
// to reach the processor at all.
juce::MemoryBlock blobOf (const juce::String& documentText)
{
    const auto xml = juce::parseXML (documentText);
    juce::MemoryBlock blob;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

// A host blob around document text exactly as given, well-formed or not.
juce::MemoryBlock rawBlob (const std::string& text)
{
    juce::MemoryBlock blob;
    const auto length = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (text.size()));
    blob.append ("VC2!", 4);
    blob.append (&length, 4);
    blob.append (text.c_str(), text.size() + 1);
    return blob;
}

// A root holding a chain of foreign elements, depth elements deep in all.
std::string nestedDocument (int depth)
{
    // The root counts as the first level, so both loops run depth - 1 times: depth 3 gives PARAMS
    // with two nested elements inside it.
    std::string text = "<PARAMS>";
    for (int i = 1; i < depth; ++i)
        text += "<deep>";
    for (int i = 1; i < depth; ++i)
        text += "</deep>";
    return text + "</PARAMS>";
}

// Gives null when the blob cannot be read as XML.
std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
}

using zalmor::testing::valueOf;

void set (ZALMORAudioProcessor& processor, const char* id, float value) { zalmor::testing::setParameter (processor, id, value); }

juce::File scratchFolder()
{
    // The random suffix keeps test programs running at the same time out of each other's folder.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("zalmor-state-test-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    return folder;
}

// The test framework builds a new fixture object for each test, so each one gets its own folder,
// which TearDown removes with everything in it.
class StateRestore : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }
    juce::File folder = scratchFolder();
};

TEST_F (StateRestore, RoundTripIntoAFreshProcessorGivesTheSameDocument)
{
    ZALMORAudioProcessor original;
    // A fixed seed gives the same parameter values on each run, so a failure can be repeated.
    juce::Random random (7);
    for (auto* parameter : original.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    // Key 8 with the toggle flag is the binding shown further down as "Ch 1 CC 7 (toggle)": the
    // stored number is one above the controller number.
    original.midiMappings.entry (original.midiMappings.findEntryByName ("depth")).key.store (8 | zalmor::toggleKeyFlag);
    original.midiMappings.entry (original.midiMappings.findEntryByName ("midiBlock3Knob2")).key.store (0x0F00 + 61 + zalmor::noteKeyFlag);
    // Ampersand, quotes and angle brackets all need escaping in XML, so this name shows whether
    // escaping and unescaping match.
    original.valueTreeState.state.setProperty ("zalmorCurrentPresetName", "Glass & \"Clean\" <1>", nullptr);
    // The folder "gone" is not created, so the path must be kept although nothing can be loaded
    // from it.
    const auto missingResponse = folder.getChildFile ("gone/cab.wav").getFullPathName();
    original.customIrPath.set (missingResponse);

    const auto first = save (original);
    ZALMORAudioProcessor copy;
    restore (copy, first);
    const auto second = save (copy);

    const auto a = documentOf (first), b = documentOf (second);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    // Passing false makes the order of attributes count as well. This check comes before the byte
    // comparison because it can print both documents.
    EXPECT_TRUE (a->isEquivalentTo (b.get(), false)) << a->toString() << "\n" << b->toString();
    EXPECT_EQ (first, second);

    // Two equal documents could both lack the same value, so the copy is also compared with the
    // original's live parameters.
    for (auto* parameter : original.getParameters())
    {
        // The ID and the conversion to own units belong to RangedAudioParameter, not to the base
        // type that getParameters() hands out.
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto id = ranged->getParameterID();
        EXPECT_NEAR (valueOf (copy, id.toRawUTF8()), ranged->convertFrom0to1 (ranged->getValue()), 1e-4f) << id;
    }
    EXPECT_EQ (copy.customIrPath.get(), missingResponse);
    EXPECT_EQ (copy.midiMappings.entryKeyText (copy.midiMappings.findEntryByName ("depth")), "Ch 1 CC 7 (toggle)");
    EXPECT_EQ (a->getStringAttribute ("zalmorCurrentPresetName"), "Glass & \"Clean\" <1>");
}

TEST_F (StateRestore, ASavedDocumentHasOneBindingsChildAndItIsLast)
{
    ZALMORAudioProcessor processor;
    processor.midiMappings.entry (0).key.store (8);
    // A document carrying several bindings children and a foreign child, as some older save may have.
    restore (processor, blobOf (R"(<PARAMS><MidiMappings><Binding parameter="input" key="9"/></MidiMappings><Extra keep="1"/><MidiMappings/></PARAMS>)"));
    // Several rounds, because a save that appended a bindings child without removing the old one
    // would grow by one each time.
    for (int round = 0; round < 3; ++round)
        restore (processor, save (processor));

    const auto xml = documentOf (save (processor));
    ASSERT_NE (xml, nullptr);
    int count = 0;
    for (auto* child : xml->getChildIterator())
        count += child->hasTagName ("MidiMappings") ? 1 : 0;
    EXPECT_EQ (count, 1);
    EXPECT_TRUE (xml->getChildElement (xml->getNumChildElements() - 1)->hasTagName ("MidiMappings"));
    EXPECT_NE (xml->getChildByName ("Extra"), nullptr);
    // The 9 comes from the first bindings child: it replaced the 8 stored above, and the empty
    // second child did not clear it.
    EXPECT_EQ (processor.midiMappings.entry (0).key.load(), 9);
}

TEST_F (StateRestore, RefusedDataChangesNothing)
{
    ZALMORAudioProcessor processor;
    set (processor, "depth", 0.9f);
    processor.midiMappings.entry (3).key.store (8);
    processor.customIrPath.set ("/nowhere/cab.wav");
    const auto good = save (processor);
    // An accepted restore resets this request to -1, as the end of the test shows. The 5 therefore
    // reveals a restore that went ahead even if the saved document came out the same.
    processor.midiMappings.learnRequest.store (5);

    std::vector<std::pair<juce::String, juce::MemoryBlock>> blobs;
    juce::Random random (11);
    for (int i = 0; i < 8; ++i)
    {
        // Between 1 and 4000 bytes, so the noise is not empty; the empty blob is covered by the
        // cut at 0.
        juce::MemoryBlock noise (static_cast<size_t> (random.nextInt (4000) + 1));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        blobs.push_back ({ "random", noise });
    }
    // The header is four bytes of magic and four of length. The cuts fall before it, after the
    // magic, after the length, one character into the text, and at several points further on.
    // Cutting the last 3 bytes removes the closing null and the end of the root's closing tag.
    for (size_t cut : { size_t (0), size_t (4), size_t (8), size_t (9), size_t (60), good.getSize() / 2,
                        good.getSize() - 12, good.getSize() - 3 })
        blobs.push_back ({ "cut at " + juce::String ((int) cut), juce::MemoryBlock (good.getData(), cut) });
    blobs.push_back ({ "other root", blobOf (R"(<OTHER><PARAM id="depth" value="0.1"/></OTHER>)") });

    // Text the XML reader would take (or loop on) although it is not a well-formed document.
    for (const char* text : { R"(<PARAMS><PARAM id=depth value="0.1"/></PARAMS>)",
                              R"(<PARAMS><PARAM id="depth" value="0.2"></PARAMS>)",
                              R"(<PARAMS><PARAM id="depth" value="0.3"/></PARAM>)",
                              R"(<PARAMS><PARAM id="depth" value="0.4"/></PARAMS>trailing)",
                              R"(<PARAMS><PARAM id="depth" value="0.5"/><?xml version="1.0"?></PARAMS>)",
                              R"(<PARAMS><PARAM id="depth" value="0.6 &amp"/></PARAMS>)",
                              "<?xml version=\"1.0\" en#odi\x12ng=\"UTF-?\n\">8<PARAMS>\n  <PARAM id=PARAM id=\"pedalSlot0<?xml version=\"1.0\"?>" })
        blobs.push_back ({ text, rawBlob (text) });
    // Deep enough to overflow the stack of JUCE's recursive XML reader.
    blobs.push_back ({ "nested 100 000 deep", rawBlob (nestedDocument (100000)) });
    blobs.push_back ({ "wrong case root", blobOf (R"(<params><PARAM id="depth" value="0.1"/></params>)") });

    // Keeps the first bytes of the good blob and overwrites only the length field at bytes 4 to 7,
    // stored little-endian. At least 8 bytes must be kept for the field to fit.
    const auto withLength = [&] (juce::uint32 length, size_t keep)
    {
        juce::MemoryBlock blob (good.getData(), keep);
        const auto field = juce::ByteOrder::swapIfBigEndian (length);
        blob.copyFrom (&field, 4, 4);
        return blob;
    };
    blobs.push_back ({ "huge length, cut document", withLength (0x7FFFFFFF, good.getSize() / 2) });
    // With the top bit set, this length is negative when read as a signed 32-bit number.
    blobs.push_back ({ "negative length", withLength (0x80000010u, good.getSize()) });
    blobs.push_back ({ "zero length", withLength (0, good.getSize()) });
    auto badMagic = good;
    static_cast<char*> (badMagic.getData())[0] = 'X';
    blobs.push_back ({ "bad magic", badMagic });

    for (const auto& [name, blob] : blobs)
    {
        // An empty blob is passed as a null pointer with size 0. One processor takes all the blobs
        // in turn, so each refusal must leave it exactly as it was for the next.
        processor.setStateInformation (blob.getSize() > 0 ? blob.getData() : nullptr, static_cast<int> (blob.getSize()));
        EXPECT_EQ (save (processor), good) << name;
        EXPECT_EQ (processor.midiMappings.learnRequest.load(), 5) << name;
    }
    // A null pointer must be refused even when the size claims there is data.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (save (processor), good);

    // A length field beyond the data is read up to the end of the data.
    restore (processor, withLength (0x7FFFFFFF, good.getSize()));
    // The document equals the current state, so only the reset request proves that this blob was
    // accepted.
    EXPECT_EQ (processor.midiMappings.learnRequest.load(), -1);
    EXPECT_EQ (save (processor), good);
}

TEST_F (StateRestore, ForeignChildrenPassThroughUpToSixtyFourLevelsDeep)
{
    // Follows first children only, which is enough for a single chain. A null element has depth 0,
    // so a lost chain fails the comparison below instead of crashing.
    const auto depthOf = [] (const juce::XmlElement* element)
    {
        int depth = 0;
        for (; element != nullptr; element = element->getFirstChildElement())
            ++depth;
        return depth;
    };

    ZALMORAudioProcessor processor;
    const auto withoutChain = save (processor);
    // With the root counted, 65 levels are one too many, and the document is refused as a whole
    // rather than trimmed.
    restore (processor, rawBlob (nestedDocument (65)));
    EXPECT_EQ (save (processor), withoutChain);

    restore (processor, rawBlob (nestedDocument (64)));
    const auto saved = documentOf (save (processor));
    ASSERT_NE (saved, nullptr);
    // The count starts at the first element below the root, hence 64 - 1 = 63.
    EXPECT_EQ (depthOf (saved->getChildByName ("deep")), 63);
}

TEST_F (StateRestore, ValuesThatAreNotNumbersBecomeDefaults)
{
    // 1e39 is finite as a double but beyond the largest float, about 3.4e38, and -1e999 overflows
    // even a double. The ordinary 0.25 for "tame" shows that bad neighbours do not spoil a good
    // value.
    ZALMORAudioProcessor processor;
    restore (processor, blobOf (R"(<PARAMS>
        <PARAM id="depth" value="nan"/><PARAM id="input" value="inf"/><PARAM id="output" value="-1e999"/>
        <PARAM id="gate" value="1e39"/><PARAM id="tame" value="0.25"/><PARAM id="pre" value="NaN"/></PARAMS>)"));

    struct Case { const char* id; float expected; };
    for (const auto& c : { Case { "depth", 0.5f }, Case { "input", 0.0f }, Case { "output", 0.0f },
                           Case { "gate", -66.6f }, Case { "tame", 0.25f }, Case { "pre", 0.0f } })
        EXPECT_NEAR (valueOf (processor, c.id), c.expected, 1e-4f) << c.id;
    // Also covers parameters the document does not mention: a single NaN or infinity left in any
    // of them would fail here.
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue()));
}

TEST_F (StateRestore, TheCustomResponsePathSurvivesWhateverHappensToTheFile)
{
    const auto good = zalmor::testing::writeWav (folder.getChildFile ("good.wav"), 2, 48000, 2000, zalmor::testing::cabinetLike);
    const auto garbage = folder.getChildFile ("garbage.wav");
    // Starts like a wave file but has no valid content after that, so the file exists and still
    // cannot be loaded.
    garbage.replaceWithText ("RIFF but not really a wave file");
    const auto fifo = folder.getChildFile ("pipe.wav");
    // Opening a named pipe for reading normally waits for a writer, and there is none here, so a
    // restore that simply opened the path would hang the test.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    ZALMORAudioProcessor processor;
    ASSERT_TRUE (processor.loadCustomImpulseResponse (good));
    // Kept to compare by identity: the same pointer later means that the response was not
    // replaced.
    const auto loaded = processor.customImpulseResponse.load();
    ASSERT_NE (loaded, nullptr);

    // The document holds nothing but the path, and setAttribute takes care of escaping it.
    const auto documentWithPath = [] (const juce::String& path)
    {
        juce::XmlElement document ("PARAMS");
        document.setAttribute ("customIrPath", path);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (document, blob);
        return blob;
    };

    for (const auto& path : { folder.getChildFile ("missing.wav").getFullPathName(), garbage.getFullPathName(),
                              fifo.getFullPathName(), folder.getFullPathName(), juce::String ("relative/cab.wav") })
    {
        restore (processor, documentWithPath (path));
        // The path is remembered even though loading failed, so saving the session again does not
        // lose the user's choice.
        EXPECT_EQ (processor.customIrPath.get(), path);
        EXPECT_EQ (processor.customImpulseResponse.load(), loaded) << path; // still playing the old one
        const auto saved = documentOf (save (processor));
        EXPECT_EQ (saved->getStringAttribute ("customIrPath"), path);
    }

    // An empty or missing path keeps the loaded response and its path.
    restore (processor, documentWithPath (good.getFullPathName()));
    const auto reloaded = processor.customImpulseResponse.load();
    // A different object for the same file shows that the restore really loaded it again.
    EXPECT_NE (reloaded, loaded);
    restore (processor, blobOf ("<PARAMS customIrPath=\"\"/>"));
    restore (processor, blobOf ("<PARAMS/>"));
    EXPECT_EQ (processor.customImpulseResponse.load(), reloaded);
    EXPECT_EQ (processor.customIrPath.get(), good.getFullPathName());
}
} // namespace
