// The host's state blob: the parameter document inside JUCE's binary XML, with the MIDI bindings and
// the custom response's path. Runs on the host's state thread while audio may run.
#include "processor/PluginProcessor.h"

#include "processor/ImpulseResponses.h"
#include "processor/StateMigration.h"
#include "processor/StateText.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace
{
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':'
        || c == '.' || (static_cast<unsigned char> (c) >= 0x80);
}

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A saved state nests three elements deep. JUCE's XML parser and the value tree recurse once per
// level, so a document tens of thousands deep would overflow the stack: far more than a state
// needs, far less than a stack holds.
constexpr size_t deepestStateNesting = 64;

// One linear pass over the text: a declaration, then one element whose attributes are quoted and
// whose tags nest (at most deepestStateNesting deep) and close, with nothing but white space after
// it. The XML reader accepts some malformed text and loops without end on other malformed text, so
// a host blob reaches it only in this shape: the shape every save writes.
bool isWellFormedDocument (const char* text, int length)
{
    int pos = 0;
    const auto at = [&] (int offset) { return pos + offset < length ? text[pos + offset] : '\0'; };
    const auto skipSpace = [&] { while (pos < length && isSpace (text[pos])) ++pos; };
    const auto startsWith = [&] (const char* token)
    {
        for (int i = 0; token[i] != 0; ++i)
            if (at (i) != token[i])
                return false;
        return true;
    };
    const auto skipPast = [&] (const char* token)
    {
        const int tokenLength = static_cast<int> (std::strlen (token));
        for (; pos + tokenLength <= length; ++pos)
            if (std::memcmp (text + pos, token, static_cast<size_t> (tokenLength)) == 0)
            {
                pos += tokenLength;
                return true;
            }
        return false;
    };
    const auto readName = [&] (std::string_view& name)
    {
        const int start = pos;
        while (pos < length && isNameChar (text[pos]))
            ++pos;
        name = std::string_view (text + start, static_cast<size_t> (pos - start));
        return pos > start;
    };
    // Character data and attribute values: no markup, and every '&' a terminated entity.
    const auto validText = [&] (int from, int to)
    {
        for (int i = from; i < to; ++i)
        {
            if (text[i] == '<' || text[i] == '\0')
                return false;
            if (text[i] == '&')
            {
                int j = i + 1;
                while (j < to && j - i <= 10 && text[j] != ';')
                    ++j;
                if (j >= to || text[j] != ';' || j == i + 1)
                    return false;
                i = j;
            }
        }
        return true;
    };

    while (length > 0 && (text[length - 1] == '\0' || isSpace (text[length - 1])))
        --length;

    skipSpace();
    if (startsWith ("<?xml") && ! skipPast ("?>"))
        return false;

    std::vector<std::string_view> open;
    bool rootSeen = false;
    for (;;)
    {
        skipSpace();
        if (open.empty() && rootSeen)
            return pos == length;
        if (pos >= length)
            return false;

        if (open.empty() && at (0) != '<')
            return false;

        if (at (0) != '<')
        {
            const int start = pos;
            while (pos < length && text[pos] != '<')
                ++pos;
            if (! validText (start, pos))
                return false;
            continue;
        }

        if (startsWith ("<!--"))
        {
            pos += 4;
            if (! skipPast ("-->"))
                return false;
            continue;
        }

        if (at (1) == '/')
        {
            pos += 2;
            std::string_view name;
            if (open.empty() || ! readName (name) || name != open.back())
                return false;
            skipSpace();
            if (at (0) != '>')
                return false;
            ++pos;
            open.pop_back();
            continue;
        }

        ++pos;
        std::string_view name;
        if (! readName (name) || open.size() >= deepestStateNesting)
            return false;
        rootSeen = true;

        for (;;)
        {
            const int before = pos;
            skipSpace();
            if (at (0) == '/' && at (1) == '>')
            {
                pos += 2;
                break;
            }
            if (at (0) == '>')
            {
                ++pos;
                open.push_back (name);
                break;
            }
            std::string_view attribute;
            if (pos == before || ! readName (attribute))
                return false;
            skipSpace();
            if (at (0) != '=')
                return false;
            ++pos;
            skipSpace();
            const char quote = at (0);
            if (quote != '"' && quote != '\'')
                return false;
            const int valueStart = ++pos;
            while (pos < length && text[pos] != quote)
                ++pos;
            if (pos >= length || ! validText (valueStart, pos))
                return false;
            ++pos;
        }
    }
}

// The document inside a host blob, or nothing.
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
    if (! juce::CharPointer_UTF8::isValidString (bytes, textBytes) || ! isWellFormedDocument (bytes, textBytes))
        return {};

    auto xml = juce::parseXML (juce::String::fromUTF8 (bytes, textBytes));
    // Tag names are case-sensitive: a "params" root is no document of ours.
    if (xml == nullptr || xml->getTagName() != rootTag)
        return {};
    return xml;
}
} // namespace

bool zalmor::isWellFormedStateText (const char* text, int length)
{
    return text != nullptr && length > 0 && juce::CharPointer_UTF8::isValidString (text, length)
        && isWellFormedDocument (text, length);
}

void ZALMORAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = copyParameterState();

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
    const auto xml = readStateDocument (data, sizeInBytes, zalmor::stateRootType.toString());
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! tree.hasType (zalmor::stateRootType))
        return;

    zalmor::ensureParamExists (tree, "ampBoost");
    zalmor::ensureParamExists (tree, "transposeon");
    zalmor::migrateLegacyPedalParameters (tree);
    zalmor::migrateLegacyFxParameters (tree);
    zalmor::replaceNonFiniteValues (tree, valueTreeState);

    {
        const juce::ScopedLock lock (stateLock);
        valueTreeState.replaceState (tree);
        midiMappings.fromValueTree (tree.getChildWithName ("MidiMappings"));
    }

    // The audio thread starts the restored settings where they are set, without gliding from the old ones.
    settingsRestored.store (true, std::memory_order_release);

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
