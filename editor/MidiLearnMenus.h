#pragma once

// The MIDI-learn menus as data: the menu of one control's binding, the overview of every binding
// grouped by section, and what a chosen item does to the registry. Plain functions over the
// processor's registry, so tests read the menus item by item without showing them; the editor only
// shows them and hands the results back. Message thread; the registry's learn request, keys and
// bindings-changed flag are written by atomic exchange only.

#include "processor/MidiMappingRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::editor
{
// Item IDs of a control's menu.
enum MidiMenuItem
{
    midiLearnAbsoluteItem = 1,
    midiLearnToggleItem = 2,
    midiClearAssignmentItem = 3,
    midiCancelLearnItem = 4
};

// Item IDs of the overview: cancel, and entry index + midiOverviewEntryBase for each entry.
inline constexpr int midiOverviewCancelItem = 1;
inline constexpr int midiOverviewEntryBase = 100;

// An index of one of the registry's entries (the registry itself does not check).
bool isRegistryEntry (const MidiMappingRegistry& registry, int index) noexcept;

// The entry a control of this parameter opens its menu for, or -1 for none: an unknown ID, or a
// pedal's own entry while the pedal is not on the board (pedals are learnt through their slot).
int midiMenuEntryFor (const MidiMappingRegistry& registry, const juce::String& parameterId);

// The toggle item is for switches: a slot's "On" and switch controls, and boolean parameters.
bool offersFootswitchToggle (const MidiMappingRegistry& registry, int index);

// A control's menu: the entry's name and binding as its header, learn, clear and cancel.
juce::PopupMenu buildMidiMenu (const MidiMappingRegistry& registry, int index);

// Applies a control menu's result for the entry: arm a learn (absolute or toggle), clear the
// binding, or cancel a learn. 0 (dismissed) and unknown results change nothing.
void applyMidiMenuResult (MidiMappingRegistry& registry, int result, int index);

// Every binding in six submenus: "Amp / Global", "Block 1" to "Block 4", "FX". Pedal parameters'
// own entries and the board's bookkeeping parameters are left out.
juce::PopupMenu buildMidiOverview (const MidiMappingRegistry& registry);

// Applies an overview result: cancel cancels a learn; an entry's item gives the ID whose own menu
// opens next. Empty when nothing is to open.
juce::String applyMidiOverviewResult (MidiMappingRegistry& registry, int result);
} // namespace zalmor::editor
