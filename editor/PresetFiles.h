#pragma once

// User preset files: their names, the folder they live in, listing, reading and writing them in the
// preset file format (the state document as XML text with a declaration, lines of at most about 60
// characters of attributes, CR LF line ends). No component needed; message thread.

#include <juce_data_structures/juce_data_structures.h>

namespace zalmor
{
inline constexpr const char* presetFileExtension = ".preset";

// Real presets are a few kilobytes; anything beyond this is not read.
inline constexpr juce::int64 maxPresetFileBytes = 1 << 20;

// The name a user preset shows under: the file name without its last extension, or the whole file
// name when nothing stands before the extension (a file called only ".preset" is named ".preset").
juce::String presetNameFromPath (const juce::String& path);

// A file-safe form of a name: trimmed, each of / \ : * ? " < > | replaced by "_", "untitled" when
// nothing is left.
juce::String sanitisePresetName (const juce::String& text);

// The regular "*.preset" files (links resolved, at most maxPresetFileBytes) directly inside the
// folder, as full paths sorted by file name with every character folded to upper case; empty when
// the folder does not exist. Folders, FIFOs, devices and sockets with such names are left out.
juce::StringArray listUserPresetFiles (const juce::File& folder);

// The root element of a well-formed document (an optional UTF-8 byte order mark is skipped) as a
// value tree, whatever its type; an invalid tree for any other text.
juce::ValueTree parsePresetText (const char* text, size_t size);

// A user file's document as a value tree; invalid when the file is missing, not a regular file, too
// big or not a well-formed document.
juce::ValueTree readPresetFile (const juce::File& file);

// The state as the text of a preset file.
juce::String presetFileText (const juce::ValueTree& state);

// Writes the state to the file in the preset file format, through a temporary file beside it. False
// when the tree is invalid, the place holds something other than a regular file, or writing failed.
bool writePresetFile (const juce::ValueTree& state, const juce::File& file);

// The folder user presets go to: the documents folder's ZALMOR/Presets, created with its parents
// when first needed, or the per-user fallback for the rest of this object's life when that cannot
// be created.
class PresetFolder
{
public:
    PresetFolder();
    PresetFolder (juce::File preferred, juce::File fallback);

    enum class Status
    {
        ready,              // the folder exists
        switchedToFallback, // the preferred folder could not be created; this call moved to the fallback
        unavailable         // neither folder can be used
    };

    // Makes sure the folder exists; reports the switch to the fallback only on the call that made it.
    Status ensure();

    const juce::File& get() const noexcept { return current; }
    bool isUsingFallback() const noexcept { return usingFallback; }

private:
    juce::File current, fallback;
    bool usingFallback = false;
};
} // namespace zalmor
