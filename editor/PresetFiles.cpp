/*
 * Converts between preset names and paths, and lists, reads and writes preset files as XML.
 * Reading is one chain: readPresetFile fetches the bytes, parsePresetText checks and parses them,
 * and a failure at either stage ends in an invalid tree. PresetFolder holds the only state,
 * starting on the preferred folder and moving at most once to the fallback.
 */
#include "editor/PresetFiles.h"

#include "processor/PlatformFolders.h"
#include "processor/RegularFile.h"
#include "processor/StateText.h"

#include <algorithm>
#include <limits>

namespace zalmor
{
juce::String presetNameFromPath (const juce::String& path)
{
    // Either search gives -1 when it finds nothing. The comparison below also ignores a dot in a
    // folder name: in "/a.b/Lead" the dot is at 2 and the separator at 4, so the name is "Lead".
    const int separator = path.lastIndexOfChar (juce::File::getSeparatorChar());
    const int dot = path.lastIndexOfChar ('.');
    if (separator + 1 < dot)
        return path.substring (separator + 1, dot);
    return path.substring (separator + 1);
}

juce::String sanitisePresetName (const juce::String& text)
{
    // Characters are swapped by position, so both strings must stay equally long. Trimming alone
    // can empty the name: blanks become "untitled", but "/" becomes "_".
    auto name = text.trim().replaceCharacters ("/\\:*?\"<>|", "_________");
    return name.isEmpty() ? juce::String ("untitled") : name;
}

juce::StringArray listUserPresetFiles (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return {};

    juce::StringArray paths;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetFileExtension))
        if (isRegularFileOfAtMost (file, maxPresetFileBytes))
            paths.add (file.getFullPathName());

    // Names that differ only in case keep a fixed order between them.
    std::sort (paths.begin(), paths.end(), [] (const juce::String& a, const juce::String& b)
    {
        // The search promises no order of its own, and callers use positions in this list. "Lead"
        // comes before "lead" because the folded names tie and "L" has the lower code.
        const auto nameA = juce::File (a).getFileName(), nameB = juce::File (b).getFileName();
        const int folded = nameA.toUpperCase().compare (nameB.toUpperCase());
        return folded != 0 ? folded < 0 : nameA.compare (nameB) < 0;
    });
    return paths;
}

juce::ValueTree parsePresetText (const char* text, size_t size)
{
    if (text == nullptr)
        return {};
    // The casts matter where char is signed: 0xEF would otherwise read as a negative number and
    // never match.
    if (size >= 3 && static_cast<unsigned char> (text[0]) == 0xEF && static_cast<unsigned char> (text[1]) == 0xBB
        && static_cast<unsigned char> (text[2]) == 0xBF)
    {
        text += 3;
        size -= 3;
    }
    // fromUTF8 takes an int and reads a negative length as "up to the terminator", so a larger
    // size must not be narrowed.
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return {};

    const int length = static_cast<int> (size);
    if (! isWellFormedStateText (text, length))
        return {};
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, length));
    if (xml == nullptr)
        return {};
    return juce::ValueTree::fromXml (*xml);
}

juce::ValueTree readPresetFile (const juce::File& file)
{
    const auto bytes = readRegularFile (file, maxPresetFileBytes);
    if (! bytes)
        return {};
    return parsePresetText (static_cast<const char*> (bytes->getData()), bytes->getSize());
}

juce::String presetFileText (const juce::ValueTree& state)
{
    const auto xml = state.createXml();
    return xml == nullptr ? juce::String() : xml->toString (juce::XmlElement::TextFormat());
}

bool writePresetFile (const juce::ValueTree& state, const juce::File& file)
{
    // Replacing a folder, FIFO or device that happens to carry the name would destroy or block on it.
    if (file.exists() && ! isRegularFileOfAtMost (file, std::numeric_limits<juce::int64>::max()))
        return false;
    const auto xml = state.createXml();
    return xml != nullptr && xml->writeTo (file, juce::XmlElement::TextFormat());
}

PresetFolder::PresetFolder() : PresetFolder (platform::presetFolder(), platform::fallbackPresetFolder())
{
}

PresetFolder::PresetFolder (juce::File preferred, juce::File fallbackFolder)
    : current (std::move (preferred)), fallback (std::move (fallbackFolder))
{
}

// After a failed switch, later calls retry the fallback alone. After a successful one they return
// ready, since current already names the fallback.
PresetFolder::Status PresetFolder::ensure()
{
    const auto create = [] (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty() && (folder.isDirectory() || (folder.createDirectory().wasOk() && folder.isDirectory()));
    };

    if (create (current))
        return Status::ready;
    if (usingFallback)
        return Status::unavailable;

    usingFallback = true;
    current = fallback;
    return create (current) ? Status::switchedToFallback : Status::unavailable;
}
} // namespace zalmor
