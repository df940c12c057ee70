/*
 * Turns registry entries into popup menus and the chosen item IDs back into registry changes. A
 * control's menu starts from midiMenuEntryFor, whose index goes to buildMidiMenu and later, with
 * the answer, to applyMidiMenuResult. The overview changes no binding itself:
 * applyMidiOverviewResult yields a parameter ID, which can go through midiMenuEntryFor in turn.
 * Both paths share the registry's learnRequest, where a negative value means that no learn is
 * armed.
 */
#include "editor/MidiLearnMenus.h"

#include <array>

namespace zalmor::editor
{
namespace
{
bool learnArmed (const MidiMappingRegistry& registry) noexcept
{
    return registry.learnRequest.load() >= 0;
}

juce::String entryText (const MidiMappingRegistry& registry, int index)
{
    return registry.entryDisplayName (index) + " - " + registry.entryKeyText (index);
}

// Chain entries lie in consecutive runs of controlsPerSlot, so the quotient is the slot and the
// remainder, used in offersFootswitchToggle, the control within it. The index must already be
// known to be a chain entry.
int slotOfChainEntry (const MidiMappingRegistry& registry, int index) noexcept
{
    return (index - registry.getFirstChainSlotEntry()) / MidiMappingRegistry::controlsPerSlot;
}

bool leftOutOfOverview (const MidiMappingRegistry& registry, int index)
{
    static const juce::StringArray bookkeeping { "stereo", "pedalOrder", "pedalSlots", "pedalBoard", "pedalChain" };
    return registry.isPedalEntry (index) || bookkeeping.contains (registry.entryParameterId (index));
}
} // namespace

bool isRegistryEntry (const MidiMappingRegistry& registry, int index) noexcept
{
    return index >= 0 && index < registry.getEntryCount();
}

int midiMenuEntryFor (const MidiMappingRegistry& registry, const juce::String& parameterId)
{
    const int index = registry.entryForParameterId (parameterId);
    // The range test comes first so that isPedalEntry never gets an index outside the registry.
    // The -1 is itself no registry entry, so buildMidiMenu answers it with an empty menu.
    if (! isRegistryEntry (registry, index) || registry.isPedalEntry (index))
        return -1;
    return index;
}

bool offersFootswitchToggle (const MidiMappingRegistry& registry, int index)
{
    if (! isRegistryEntry (registry, index))
        return false;

    if (registry.isChainSlotEntry (index))
    {
        const int control = (index - registry.getFirstChainSlotEntry()) % MidiMappingRegistry::controlsPerSlot;
        return control == 0 || control == 6 || control == 7;
    }
    const auto* parameter = registry.parameterForEntry (index);
    return parameter != nullptr && parameter->isBoolean();
}

juce::PopupMenu buildMidiMenu (const MidiMappingRegistry& registry, int index)
{
    juce::PopupMenu menu;
    if (! isRegistryEntry (registry, index))
        return menu;

    menu.addSectionHeader (entryText (registry, index));
    menu.addItem (midiLearnAbsoluteItem, "MIDI Learn: absolute / expression");
    if (offersFootswitchToggle (registry, index))
        menu.addItem (midiLearnToggleItem, "MIDI Learn: toggle footswitch");
    menu.addItem (midiClearAssignmentItem, "Clear assignment");
    menu.addItem (midiCancelLearnItem, "Cancel MIDI Learn", learnArmed (registry));
    return menu;
}

void applyMidiMenuResult (MidiMappingRegistry& registry, int result, int index)
{
    const bool valid = isRegistryEntry (registry, index);
    switch (result)
    {
        case midiLearnAbsoluteItem:
        case midiLearnToggleItem:
            // One integer carries both the entry and the kind of learn: the plain index for
            // absolute, the index with toggleKeyFlag set for toggle. An invalid index stores -1,
            // which also cancels a learn armed earlier.
            registry.learnRequest.exchange (valid ? (result == midiLearnToggleItem ? index | toggleKeyFlag : index) : -1);
            break;
        case midiClearAssignmentItem:
            if (valid)
            {
                // The key is zeroed before the flag is raised, so a thread reacting to the flag
                // does not find the old key.
                registry.entry (index).key.exchange (0);
                registry.learnedFlag.exchange (true);
            }
            registry.learnRequest.exchange (-1);
            break;
        case midiCancelLearnItem:
            registry.learnRequest.exchange (-1);
            break;
        default:
            break;
    }
}

juce::PopupMenu buildMidiOverview (const MidiMappingRegistry& registry)
{
    // The names below must keep this order: block1 is 1, so four chain slots put fx at 5 and give
    // six sections.
    enum Section { ampGlobal, block1, fx = block1 + MidiMappingRegistry::numChainSlots, numSections };
    static const std::array<juce::String, numSections> sectionNames { "Amp / Global", "Block 1", "Block 2", "Block 3", "Block 4", "FX" };

    std::array<juce::PopupMenu, numSections> sections;
    for (int index = 0; index < registry.getEntryCount(); ++index)
    {
        if (leftOutOfOverview (registry, index))
            continue;

        int section = ampGlobal;
        if (registry.isChainSlotEntry (index))
            section = block1 + slotOfChainEntry (registry, index);
        else if (registry.entryParameterId (index).startsWith ("fx"))
            section = fx;
        // The ID comes from the registry index, not the menu position, so skipped entries shift
        // nothing: entry 12 is item 112.
        sections[static_cast<size_t> (section)].addItem (index + midiOverviewEntryBase, entryText (registry, index));
    }

    juce::PopupMenu menu;
    menu.addSectionHeader ("Right-click a knob or switch to learn MIDI");
    menu.addItem (midiOverviewCancelItem, "Cancel MIDI Learn", learnArmed (registry));
    for (size_t section = 0; section < sections.size(); ++section)
        menu.addSubMenu (sectionNames[section], sections[section]);
    return menu;
}

juce::String applyMidiOverviewResult (MidiMappingRegistry& registry, int result)
{
    if (result == midiOverviewCancelItem)
    {
        registry.learnRequest.exchange (-1);
        return {};
    }
    if (result < midiOverviewEntryBase)
        return {};
    return registry.entryParameterId (result - midiOverviewEntryBase);
}
} // namespace zalmor::editor
