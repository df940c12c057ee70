// The host's state blob: the parameter document inside JUCE's binary XML, with the MIDI bindings and
// the custom response's path. Runs on the host's state thread while audio may run.
#include "processor/PluginProcessor.h"

#include "processor/ImpulseResponses.h"
#include "processor/StateMigration.h"

namespace
{
// The document inside a host blob, or nothing. The XML reader forgives a document whose end is
// missing, so a blob cut short would restore whatever came before the cut; a document must end with
// its root's closing tag (or be a root without children closed in its own tag).
std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes, const juce::String& rootTag)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    if (juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return {};

    // Bytes that are not UTF-8 are no document we wrote, and decoding them could read past the end.
    const auto* bytes = static_cast<const char*> (data) + 8;
    const int textBytes = std::min (sizeInBytes - 8, static_cast<int> (length));
    if (! juce::CharPointer_UTF8::isValidString (bytes, textBytes))
        return {};
    const auto text = juce::String::fromUTF8 (bytes, textBytes);
    auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->hasTagName (rootTag))
        return {};

    const auto end = text.trimEnd();
    if (! end.endsWith ("</" + rootTag + ">") && ! (xml->getNumChildElements() == 0 && end.endsWith ("/>")))
        return {};
    return xml;
}
} // namespace

void ZALMORAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes every parameter into the tree and copies it under the tree's lock.
    auto state = valueTreeState.copyState();

    // Every earlier bindings child goes, however many a restored document brought along.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType ("MidiMappings"))
            state.removeChild (i, nullptr);

    state.appendChild (midiMappings.toValueTree(), nullptr);
    state.setProperty ("customIrPath", customIrPath.get(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ZALMORAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Refused before anything changes: no binary XML header, text that does not parse or is cut
    // short, or a document that is not ours.
    const auto xml = readStateDocument (data, sizeInBytes, valueTreeState.state.getType().toString());
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! tree.hasType (valueTreeState.state.getType()))
        return;

    zalmor::ensureParamExists (tree, "ampBoost");
    zalmor::ensureParamExists (tree, "transposeon");
    zalmor::migrateLegacyPedalParameters (tree);
    zalmor::migrateLegacyFxParameters (tree);
    zalmor::replaceNonFiniteValues (tree, valueTreeState);

    valueTreeState.replaceState (tree);

    midiMappings.fromValueTree (valueTreeState.state.getChildWithName ("MidiMappings"));

    // The capture window follows the restored bank and boost, rebuilt on the message thread.
    if (ampBankValue != nullptr)
        setAmpBankFlag (ampBankValue->load() > 0.5f);
    if (ampBoostValue != nullptr)
        setAmpBoostFlag (ampBoostValue->load() > 0.5f);

    // An empty path keeps whatever custom response is loaded. A path that cannot be loaded now (the
    // file is gone, unreadable or not a plain file) is still remembered, so the next save keeps the
    // project's reference.
    const auto path = tree.getProperty ("customIrPath").toString();
    if (path.isEmpty())
        return;
    if (zalmor::isRegularFilePath (path) && loadCustomImpulseResponse (juce::File (path)))
        return;
    customIrPath.set (path);
}
