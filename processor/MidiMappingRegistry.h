#pragma once

// Every target a MIDI controller or note can drive, the binding of each, and the MIDI-learn hand-over
// between the editor and the audio thread. Built once on the message thread; handleMidiMessage runs on
// the audio thread; the editor and the host's state calls write keys and the learn request by atomic
// exchange from their own threads. No lock is taken anywhere.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace zalmor
{
// Binding key layout: bits 0..7 controller or note number plus 1, bits 8..11 channel minus 1,
// noteKeyFlag for a note, toggleKeyFlag for toggle mode (stored bindings and learn requests only).
constexpr int noteKeyFlag = 0x1000;
constexpr int toggleKeyFlag = 0x2000;
constexpr int highestValidKey = 0x3FFF;

// The key of a controller change, note-on or note-off of three bytes; 0 for every other message.
int midiMappingKey (const juce::MidiMessage& message) noexcept;

// One target: a parameter ("direct" entry) or one control of a pedal-board slot.
struct MidiMappingEntry
{
    juce::String name;
    juce::RangedAudioParameter* parameter = nullptr;
    std::atomic<int> key { 0 };
};

class MidiMappingRegistry
{
public:
    static constexpr int capacity = 256;
    static constexpr int numChainSlots = 4;
    static constexpr int controlsPerSlot = 8;

    // Message thread, once: one entry per parameter in layout order, then the 32 slot controls.
    void build (const juce::Array<juce::AudioProcessorParameter*>& parameters, const std::atomic<float>* pedalChainValue);

    // Audio thread: learn, then drive every entry bound to the message's key.
    void handleMidiMessage (const juce::MidiMessage& message);

    // Any thread.
    int pedalInChainSlot (int slot) const noexcept;
    juce::RangedAudioParameter* parameterForEntry (int index) const noexcept;
    int findEntryByName (const juce::String& name) const noexcept;
    int entryForParameterId (const juce::String& parameterId) const noexcept;
    juce::String entryParameterId (int index) const;
    bool isPedalEntry (int index) const noexcept;
    bool isChainSlotEntry (int index) const noexcept;
    juce::String entryDisplayName (int index) const;
    juce::String entryKeyText (int index) const;
    static juce::String slotControlLabel (int control);

    int getEntryCount() const noexcept { return entryCount; }
    int getFirstChainSlotEntry() const noexcept { return firstChainSlotEntry; }
    MidiMappingEntry& entry (int index) noexcept { return entries[static_cast<size_t> (index)]; }
    const MidiMappingEntry& entry (int index) const noexcept { return entries[static_cast<size_t> (index)]; }

    // True when some entry's key, toggle flag aside, is key; the audio callback's message filter.
    bool isKeyBound (int key) const noexcept;

    // Host state: the "MidiMappings" tree of the assigned bindings, and restoring from one (which also
    // cancels a pending learn). Message or host state thread.
    juce::ValueTree toValueTree() const;
    void fromValueTree (const juce::ValueTree& tree);

    // -1 idle, else the entry to learn (with toggleKeyFlag for toggle mode). Written by the editor.
    std::atomic<int> learnRequest { -1 };
    // Raised whenever the bindings change; taken by the editor.
    std::atomic<bool> learnedFlag { false };

private:
    static bool isAcceptableStoredKey (int key) noexcept;
    int chainFieldOfSlot (int slot) const noexcept;

    std::array<MidiMappingEntry, capacity> entries;
    // Last pressed state per channel: controller n at n, note n at 128 + n. Audio thread only.
    std::array<std::array<std::uint8_t, 256>, 16> onOffTable {};
    int entryCount = 0;
    int firstChainSlotEntry = -1;
    const std::atomic<float>* pedalChain = nullptr;
    std::array<std::array<juce::RangedAudioParameter*, controlsPerSlot>, 7> pedalControls {};
};
} // namespace zalmor
