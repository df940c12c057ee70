#pragma once

// What the editor may ask of the standalone application's shell: its input mute, its audio and MIDI
// settings dialog, and its "Options" button. Only the standalone build installs the hooks (at
// start-up, from plugin/standalone/); inside a plug-in host every call finds nothing and does
// nothing, so the plug-in path never touches the standalone wrapper. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::standalone
{
struct ShellHooks
{
    // The holder's "shouldMuteInput" value, or null when there is no holder.
    juce::Value* (*muteInputValue)() = nullptr;
    // Opens the holder's "Audio/MIDI Settings" dialog; false when there is no holder.
    bool (*showAudioSettings)() = nullptr;
};

// Called once by the standalone application before any editor exists.
void installShellHooks (const ShellHooks& hooks) noexcept;

// A JUCE application object exists: the editor runs inside the standalone application.
bool isStandaloneApplication() noexcept;

// The standalone holder exists (the shell has a device and settings behind it).
bool hasStandaloneHolder();

// Switches the holder's input mute; false (and nothing changed) when there is no holder.
bool setInputMuted (bool muted);

// Opens the holder's settings dialog; false when there is no holder.
bool showAudioSettingsDialog();

// Among the direct children of the top-level component: the first button whose text is "Options",
// or whose name is "Options" or contains "options" ignoring case. Null when none.
juce::Button* findOptionsButton (juce::Component& topLevel);
} // namespace zalmor::standalone
