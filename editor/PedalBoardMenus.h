#pragma once

// The board's two menus as data, and what a chosen item does: the add menu of an empty slot, and the
// menu of a filled slot that replaces or removes its pedal. Built from the board each time one opens,
// so tests read them item by item without showing them; the editor shows them and hands back the
// answers. An answer is checked against the board as it is when it arrives, since the host or a
// preset may have changed the slot while the menu was open. Message thread.

#include "editor/PedalBoardModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::editor
{
// Item IDs: a pedal's item is this plus its index; the slot menu's remove item.
inline constexpr int pedalMenuItemBase = 100;
inline constexpr int removePedalMenuItem = 200;

// "ADD A PEDAL TO SLOT n", then every pedal not on the board in its colour.
juce::PopupMenu buildAddPedalMenu (const PedalBoardModel& board, int slot);
// "REPLACE name WITH", the pedals not on the board, and the item that removes the slot's pedal.
juce::PopupMenu buildPedalSlotMenu (const PedalBoardModel& board, int slot);

struct PedalMenuChoice
{
    enum Action
    {
        nothing,
        putPedal,
        removePedal
    } action = nothing;
    int pedal = -1;
};

// An add menu's answer acts only while the slot is still empty.
PedalMenuChoice addPedalMenuChoice (const PedalBoardModel& board, int slot, int result);
// A slot menu's answer acts only while the slot still holds the pedal the menu was opened for.
PedalMenuChoice pedalSlotMenuChoice (const PedalBoardModel& board, int slot, int menuPedal, int result);
} // namespace zalmor::editor
