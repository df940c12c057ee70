#pragma once

#include <juce_core/juce_core.h>

// Where the user's own files live. Message thread.
namespace zalmor::platform
{
// The user's documents folder as the system names it (on Linux the XDG entry, else ~/Documents
// resolved against the home folder); it may not exist yet, and nothing is created here.
juce::File documentsFolder();

// Documents/ZALMOR/Presets, where user presets belong.
juce::File presetFolder();

// The per-user stand-in when the documents folder cannot hold presets: the user's application data
// folder + ZALMOR/Presets. Unlike the temporary folder, it is the user's own and survives a restart.
juce::File fallbackPresetFolder();
} // namespace zalmor::platform
