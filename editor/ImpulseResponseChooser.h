#pragma once

// The dialog that picks a custom impulse response file, and where it starts. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zalmor::editor
{
inline constexpr const char* impulseResponsePatterns = "*.wav;*.aif;*.aiff;*.flac";

// The folder holding the stored response's file; nothing for an empty path. A stored path that is
// not absolute (a state made on another system) names no folder here: the documents folder then.
juce::File impulseResponseChooserStart (const juce::String& storedPath);

// A chooser titled "Load impulse response" for the response files, starting at start.
std::unique_ptr<juce::FileChooser> makeImpulseResponseChooser (const juce::File& start);

// A chooser's answer worth loading: an existing file (not nothing, not a folder).
bool isChosenImpulseResponse (const juce::File& result);
} // namespace zalmor::editor
