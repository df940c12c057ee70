/*
 * Binds MIDI controllers and notes to parameters through one table of entries, each with a name, a
 * parameter and an atomic key. build appends the direct parameters first and the chain-slot
 * controls behind them, and must run once before the other calls can find anything. Slot controls
 * hold no parameter: the pedal chain value decides, at each use, which pedal they reach.
 * handleMidiMessage turns a message into a key, hands it to a waiting learn request or else moves
 * the parameters bound to it. The value tree functions save and restore the keys by entry name.
 */
#include "processor/MidiMappingRegistry.h"

#include "dsp/PedalChain.h"
#include "processor/ParameterTables.h"

#include <array>
#include <cmath>
#include <tuple>

namespace zalmor
{
namespace
{
namespace tables = zalmor::parameters;

// The parameter each chain-slot control of a pedal drives: On, Knob 1..5 and Switch 1..2 follow the
// pedal's face (its unit's knobs and switches), not its update's order; nullptr = no such control.
constexpr std::array<const char*, MidiMappingRegistry::controlsPerSlot> chainSlotControlIds (const tables::ModuleTable& pedal)
{
    // The index is the control number used everywhere else here: 0 is On, 1..5 the knobs, 6..7 the
    // switches. slotControlLabel and pedalControls rely on the same order.
    std::array<const char*, MidiMappingRegistry::controlsPerSlot> ids {};
    ids[0] = pedal.on.id;
    for (int k = 0; k < tables::chainSlotKnobs; ++k)
        ids[static_cast<size_t> (1 + k)] = tables::controlId (pedal, pedal.face.knobs[static_cast<size_t> (k)]);
    for (int k = 0; k < tables::maxSwitches; ++k)
        ids[static_cast<size_t> (1 + tables::chainSlotKnobs + k)] =
            tables::controlId (pedal, pedal.face.switches[static_cast<size_t> (k)]);
    return ids;
}

// The loops above fill ids exactly; a changed knob or switch count has to change controlsPerSlot
// with it.
static_assert (1 + tables::chainSlotKnobs + tables::maxSwitches == MidiMappingRegistry::controlsPerSlot);

// Per pedal in board order.
constexpr auto pedalControlTable = []
{
    std::array<std::array<const char*, MidiMappingRegistry::controlsPerSlot>, tables::pedals.size()> table {};
    for (size_t pedal = 0; pedal < table.size(); ++pedal)
        table[pedal] = chainSlotControlIds (*tables::pedals[pedal]);
    return table;
}();

constexpr int totalChainSlotEntries = MidiMappingRegistry::numChainSlots * MidiMappingRegistry::controlsPerSlot;

// A stored key as an integer, or 0 when it is missing or not a plain integer within reach of a valid
// key: text like "99999999999" must not wrap around into an accepted binding.
int readStoredKey (const juce::var& value)
{
    // No range check here: a negative or oversized integer passes through and is refused by
    // isAcceptableStoredKey.
    if (value.isInt() || value.isBool())
        return static_cast<int> (value);
    if (value.isInt64() || value.isDouble())
    {
        const double number = static_cast<double> (value);
        // The range is tested before the cast because converting an out-of-range double to int is
        // undefined. NaN fails the comparisons, and 300.5 fails the floor test, so both give 0.
        return number >= 0.0 && number <= highestValidKey && number == std::floor (number) ? static_cast<int> (number) : 0;
    }
    if (! value.isString())
        return 0;

    const auto text = value.toString().trim();
    // Trees restored from XML carry their properties as text. Six digits at most always fit an
    // int, and the digit test refuses signs and decimals.
    if (text.isEmpty() || text.length() > 6 || ! text.containsOnly ("0123456789"))
        return 0;
    return text.getIntValue();
}

bool isPedalParameterName (const juce::String& name) noexcept
{
    return name.length() > 1 && name[0] == 'p' && juce::CharacterFunctions::isDigit (name[1]);
}
} // namespace

int midiMappingKey (const juce::MidiMessage& message) noexcept
{
    // Only complete three-byte channel messages carry a number and a value.
    if (message.getRawDataSize() < 3)
        return 0;

    const auto* bytes = message.getRawData();
    const int status = bytes[0] & 0xF0;
    const int channel = bytes[0] & 0x0F;
    const int number = bytes[1] & 0x7F;

    // The added 1 keeps 0 free to mean "no key", even for controller 0 on the first channel.
    // Controller 7 on the second channel gives 1 * 256 + 7 + 1 = 264.
    if (status == 0xB0)
        return channel * 256 + number + 1;
    // Note-on and note-off share one key, so a release reaches the same binding as its press.
    if (status == 0x90 || status == 0x80)
        return channel * 256 + number + 1 + noteKeyFlag;
    return 0;
}

void MidiMappingRegistry::build (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                 const std::atomic<float>* pedalChainValue)
{
    pedalChain = pedalChainValue;

    // Direct entries stop short of the capacity so that the 32 slot controls always fit behind them.
    for (auto* parameter : parameters)
    {
        if (entryCount >= capacity - totalChainSlotEntries)
            break;
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto& e = entries[static_cast<size_t> (entryCount++)];
            e.name = ranged->getParameterID();
            e.parameter = ranged;
        }
    }

    static_assert (pedalControlTable.size() == std::tuple_size_v<decltype (pedalControls)>);
    for (size_t pedal = 0; pedal < pedalControls.size(); ++pedal)
    {
        for (size_t control = 0; control < controlsPerSlot; ++control)
        {
            pedalControls[pedal][control] = nullptr;
            if (const char* id = pedalControlTable[pedal][control])
            {
                // This lookup needs the direct entries already in the table. A parameter that got
                // no entry leaves the control null, just like a control the pedal lacks.
                const int index = findEntryByName (id);
                if (index >= 0)
                    pedalControls[pedal][control] = entries[static_cast<size_t> (index)].parameter;
            }
        }
    }

    // From here to entryCount the entries are slot controls, controlsPerSlot in a row for each
    // slot; the index arithmetic in parameterForEntry depends on it.
    firstChainSlotEntry = entryCount;

    // Slot 0, control 3 becomes "midiBlock1Knob3". Saved trees store these names, so changing a
    // label in slotControlLabel would orphan existing bindings.
    for (int slot = 0; slot < numChainSlots; ++slot)
        for (int control = 0; control < controlsPerSlot; ++control)
            entries[static_cast<size_t> (entryCount++)].name
                = "midiBlock" + juce::String (slot + 1) + slotControlLabel (control).removeCharacters (" ");
}

juce::String MidiMappingRegistry::slotControlLabel (int control)
{
    if (control == 0)
        return "On";
    if (control >= 1 && control <= 5)
        return "Knob " + juce::String (control);
    if (control == 6 || control == 7)
        return "Switch " + juce::String (control - 5);
    return {};
}

// Returns the pedal number 1..7 in a slot, or 0 for none. The chain value packs one 4-bit field
// per slot, slot 0 lowest: 33 is 0x21, so slot 0 holds pedal 1 and slot 1 holds pedal 2.
int MidiMappingRegistry::chainFieldOfSlot (int slot) const noexcept
{
    if (slot < 0 || slot >= numChainSlots)
        return 0;

    // Without a chain value to read, slot 0 holds pedal 1 and the other slots are empty.
    int chain = 1;
    if (pedalChain != nullptr)
    {
        const float value = pedalChain->load (std::memory_order_relaxed);
        // Truncated, not rounded; a value that is not a number reads as an empty board.
        chain = std::isfinite (value) ? static_cast<int> (juce::jlimit (0.0f, 65535.0f, value)) : 0;
    }

    const auto fieldAt = [chain] (int s) { return (chain >> (4 * s)) & 0xF; };
    const int field = fieldAt (slot);
    if (field == 0 || field >= 8)
        return 0;
    // A pedal counts only in its first slot: with 0x11, slot 0 gives 1 and slot 1 gives 0. Two
    // slots therefore never drive the same pedal.
    for (int earlier = 0; earlier < slot; ++earlier)
        if (fieldAt (earlier) == field)
            return 0;
    return field;
}

int MidiMappingRegistry::pedalInChainSlot (int slot) const noexcept
{
    return chainFieldOfSlot (slot) - 1;
}

bool MidiMappingRegistry::isChainSlotEntry (int index) const noexcept
{
    return firstChainSlotEntry >= 0 && index >= firstChainSlotEntry && index < entryCount;
}

// The result for a slot control can change whenever the chain changes, so look it up per use. Null
// means a bad index, an empty slot or a control the pedal lacks.
juce::RangedAudioParameter* MidiMappingRegistry::parameterForEntry (int index) const noexcept
{
    if (index < 0 || index >= entryCount)
        return nullptr;
    if (! isChainSlotEntry (index))
        return entries[static_cast<size_t> (index)].parameter;

    // Offset 11 with eight controls per slot is slot 1, control 3, its Knob 3.
    const int slot = (index - firstChainSlotEntry) / controlsPerSlot;
    const int control = (index - firstChainSlotEntry) % controlsPerSlot;
    const int pedal = pedalInChainSlot (slot);
    if (pedal < 0)
        return nullptr;
    return pedalControls[static_cast<size_t> (pedal)][static_cast<size_t> (control)];
}

int MidiMappingRegistry::findEntryByName (const juce::String& name) const noexcept
{
    for (int i = 0; i < entryCount; ++i)
        if (entries[static_cast<size_t> (i)].name == name)
            return i;
    return -1;
}

// Prefers the slot control over the direct entry when the pedal is on the board, because
// handleMidiMessage ignores keys on direct pedal entries. The answer depends on the chain value at
// the time of the call.
int MidiMappingRegistry::entryForParameterId (const juce::String& parameterId) const noexcept
{
    if (firstChainSlotEntry >= 0)
        for (int slot = 0; slot < numChainSlots; ++slot)
        {
            const int field = chainFieldOfSlot (slot);
            // Skipping empty slots also keeps field - 1 below from becoming a negative index.
            if (field == 0)
                continue;
            for (int control = 0; control < controlsPerSlot; ++control)
                if (const char* id = pedalControlTable[field - 1][control]; id != nullptr && parameterId == id)
                    return firstChainSlotEntry + controlsPerSlot * slot + control;
        }
    return findEntryByName (parameterId);
}

juce::String MidiMappingRegistry::entryParameterId (int index) const
{
    if (index < 0 || index >= entryCount)
        return {};
    return entries[static_cast<size_t> (index)].name;
}

bool MidiMappingRegistry::isPedalEntry (int index) const noexcept
{
    if (index < 0 || index >= entryCount)
        return false;
    return isPedalParameterName (entries[static_cast<size_t> (index)].name);
}

juce::String MidiMappingRegistry::entryDisplayName (int index) const
{
    if (index < 0 || index >= entryCount)
        return {};

    if (isChainSlotEntry (index))
    {
        const int slot = (index - firstChainSlotEntry) / controlsPerSlot;
        const int control = (index - firstChainSlotEntry) % controlsPerSlot;
        auto text = "Block " + juce::String (slot + 1) + " " + slotControlLabel (control);
        if (auto* parameter = parameterForEntry (index))
            return text + " (" + parameter->getName (50) + ")";
        return text + " (not available)";
    }

    if (auto* parameter = entries[static_cast<size_t> (index)].parameter)
        return parameter->getName (60);
    return {};
}

juce::String MidiMappingRegistry::entryKeyText (int index) const
{
    if (index < 0 || index >= entryCount)
        return {};

    const int key = entries[static_cast<size_t> (index)].key.load (std::memory_order_relaxed);
    if (key == 0)
        return "Unassigned";

    // Reverses midiMappingKey: 264 gives channel 1 and number 7, shown as "Ch 2 CC 7". Channels
    // are shown from 1, numbers from 0.
    const int channel = (key >> 8) & 0xF;
    const int number = (key & 0xFF) - 1;
    return "Ch " + juce::String (channel + 1) + ((key & noteKeyFlag) != 0 ? " Note " : " CC ") + juce::String (number)
         + ((key & toggleKeyFlag) != 0 ? " (toggle)" : " (absolute)");
}

// Expects a key without the toggle flag, as midiMappingKey returns it; the flag is masked from the
// stored keys only.
bool MidiMappingRegistry::isKeyBound (int key) const noexcept
{
    // Unassigned entries hold 0, so without this test 0 would count as bound.
    if (key == 0)
        return false;
    for (int i = 0; i < entryCount; ++i)
        if ((entries[static_cast<size_t> (i)].key.load (std::memory_order_relaxed) & ~toggleKeyFlag) == key)
            return true;
    return false;
}

void MidiMappingRegistry::handleMidiMessage (const juce::MidiMessage& message)
{
    const int key = midiMappingKey (message);
    if (key == 0)
        return;

    const auto* bytes = message.getRawData();
    const bool isNote = (key & noteKeyFlag) != 0;
    const int channel = bytes[0] & 0x0F;
    const int number = bytes[1] & 0x7F;
    // Reading the third byte relies on midiMappingKey having refused shorter messages.
    const int data = bytes[2] & 0x7F;

    int value = 0;
    bool pressed = false;
    if (isNote)
    {
        // A note-on with velocity 0 is a note-off.
        pressed = (bytes[0] & 0xF0) == 0x90 && data > 0;
        value = pressed ? data : 0;
    }
    else
    {
        value = data;
        pressed = value >= 64;
    }

    // Controllers use columns 0..127 and notes 128..255, so controller 60 and note 60 keep
    // separate states. The state is updated even for unbound keys, so values 10, 70, 90, 20, 80
    // give rising edges at 70 and 80 only.
    auto& state = onOffTable[static_cast<size_t> (channel)][static_cast<size_t> (isNote ? 128 + number : number)];
    const bool risingEdge = pressed && state == 0;
    state = pressed ? 1 : 0;

    int request = learnRequest.load();
    // A note release cannot complete learning, so letting go of a key held beforehand binds
    // nothing.
    if (request >= 0 && (! isNote || pressed))
    {
        // If another thread cancels or replaces the request after the load, the exchange fails and
        // the message is handled as ordinary input.
        if (learnRequest.compare_exchange_strong (request, -1))
        {
            // The request carries the entry index and the toggle flag in one integer, so both are
            // claimed in a single atomic step.
            const int target = request & ~toggleKeyFlag;
            if (target >= 0 && target < entryCount)
            {
                entries[static_cast<size_t> (target)].key.exchange (key | (request & toggleKeyFlag));
                learnedFlag.exchange (true);
            }
            // The learned message stops here and does not also move a parameter.
            return;
        }
    }

    // No early exit: one key may be bound to several entries, and each of them is driven.
    for (int i = 0; i < entryCount; ++i)
    {
        const int bound = entries[static_cast<size_t> (i)].key.load (std::memory_order_relaxed);
        if ((bound & ~toggleKeyFlag) != key)
            continue;
        // Pedals are driven through the slot controls only.
        if (! isChainSlotEntry (i) && isPedalEntry (i))
            continue;
        auto* target = parameterForEntry (i);
        if (target == nullptr)
            continue;

        // Absolute mode follows the message: a boolean switches at the pressed state, anything
        // else takes value / 127. A note release sends 0 and so returns the parameter to its
        // minimum.
        if ((bound & toggleKeyFlag) == 0)
        {
            if (target->isBoolean())
                target->setValueNotifyingHost (pressed ? 1.0f : 0.0f);
            else
                target->setValueNotifyingHost (static_cast<float> (value) * (1.0f / 127.0f));
        }
        else if (risingEdge)
        {
            // Flips around the midpoint, once per press; releases and repeated high values change
            // nothing.
            target->setValueNotifyingHost (target->getValue() >= 0.5f ? 0.0f : 1.0f);
        }
    }
}

bool MidiMappingRegistry::isAcceptableStoredKey (int key) noexcept
{
    // Bits 14 and up (including the sign) and a number byte outside 1..128 are never written by us.
    if (key < 1 || key > highestValidKey)
        return false;
    // 256 is refused here: its low byte is 0, which no number + 1 can produce.
    const int number = key & 0xFF;
    return number >= 1 && number <= 128;
}

juce::ValueTree MidiMappingRegistry::toValueTree() const
{
    juce::ValueTree tree ("MidiMappings");
    for (int i = 0; i < entryCount; ++i)
    {
        const auto& e = entries[static_cast<size_t> (i)];
        const int key = e.key.load();
        // Unassigned entries are left out; fromValueTree clears every key first, so absence
        // restores as unassigned.
        if (key == 0)
            continue;
        juce::ValueTree binding ("Binding");
        binding.setProperty ("parameter", e.name, nullptr);
        binding.setProperty ("key", key, nullptr);
        tree.appendChild (binding, nullptr);
    }
    return tree;
}

void MidiMappingRegistry::fromValueTree (const juce::ValueTree& tree)
{
    // Cancels pending learning, so the next message cannot overwrite a restored binding.
    learnRequest.exchange (-1);
    for (int i = 0; i < entryCount; ++i)
        entries[static_cast<size_t> (i)].key.exchange (0);

    for (int c = 0; c < tree.getNumChildren(); ++c)
    {
        const auto child = tree.getChild (c);
        // A pedal's own parameter ID lands on the slot now holding that pedal, so the chain value
        // should be in place before this runs.
        const int index = entryForParameterId (child.getProperty ("parameter").toString());
        const int key = readStoredKey (child.getProperty ("key"));
        // Unknown names and refused keys are passed over. When two bindings reach the same entry,
        // the later one wins.
        if (index >= 0 && isAcceptableStoredKey (key))
            entries[static_cast<size_t> (index)].key.exchange (key);
    }
}
} // namespace zalmor
