/*
 * Builds the pedal menus from the board and translates their answers into a PedalMenuChoice,
 * leaving the board itself unchanged. Pedal items carry pedalMenuItemBase plus the pedal index,
 * which the choice functions subtract again. The caller must keep the slot, and for a filled slot
 * also its pedal, until the answer arrives.
 */
#include "editor/PedalBoardMenus.h"

#include "editor/BoardUnitLayout.h"

namespace zalmor::editor
{
namespace
{
// One item per pedal not on the board, in index order; false when every pedal is on it.
bool addPedalsOffTheBoard (juce::PopupMenu& menu, const PedalBoardModel& board)
{
    bool any = false;
    for (int pedal = 0; pedal < numPedalUnits; ++pedal)
    {
        if (board.isOnBoard (pedal))
            continue;
        const auto& text = pedalBoardText (pedal);
        menu.addColouredItem (pedalMenuItemBase + pedal, juce::String (text.menuName) + "   (" + text.description + ")",
                              juce::Colour (text.menuColour));
        any = true;
    }
    return any;
}

// The disabled line shown instead of the pedals; it is never chosen, but JUCE wants an ID for it.
constexpr int noPedalMenuItem = pedalMenuItemBase - 1;

void addNoPedalItem (juce::PopupMenu& menu, const char* text)
{
    menu.addItem (noPedalMenuItem, text, false);
}

bool isPedalItem (int result)
{
    // With pedal indices 0 to 6 this accepts 100 to 106; the disabled line at 99 and the remove
    // item at 200 fall outside.
    return result >= pedalMenuItemBase && result < pedalMenuItemBase + numPedalUnits;
}
} // namespace

juce::PopupMenu buildAddPedalMenu (const PedalBoardModel& board, int slot)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("ADD A PEDAL TO SLOT " + juce::String (slot + 1));
    if (! addPedalsOffTheBoard (menu, board))
        addNoPedalItem (menu, "Every pedal is already on the board");
    return menu;
}

juce::PopupMenu buildPedalSlotMenu (const PedalBoardModel& board, int slot)
{
    juce::PopupMenu menu;
    const int pedal = board.pedalIn (slot);
    // An empty slot gets a menu without items. Going on would name the wrong pedal, since
    // pedalBoardText clamps -1 to 0.
    if (pedal < 0)
        return menu;
    const juce::String name (pedalBoardText (pedal).menuName);
    menu.addSectionHeader ("REPLACE " + name + " WITH");
    if (! addPedalsOffTheBoard (menu, board))
        addNoPedalItem (menu, "Every other pedal is already on the board");
    menu.addSeparator();
    menu.addItem (removePedalMenuItem, "Remove " + name + " from the board");
    return menu;
}

PedalMenuChoice addPedalMenuChoice (const PedalBoardModel& board, int slot, int result)
{
    // The slot range is tested separately because pedalIn also gives -1 for a slot that does not
    // exist, which would pass as empty.
    if (! isPedalItem (result) || slot < 0 || slot >= numBoardSlots || board.pedalIn (slot) >= 0)
        return {};
    return { PedalMenuChoice::putPedal, result - pedalMenuItemBase };
}

PedalMenuChoice pedalSlotMenuChoice (const PedalBoardModel& board, int slot, int menuPedal, int result)
{
    // A negative menuPedal is refused first; otherwise it would match the -1 of an empty slot.
    if (menuPedal < 0 || board.pedalIn (slot) != menuPedal)
        return {};
    if (isPedalItem (result))
        return { PedalMenuChoice::putPedal, result - pedalMenuItemBase };
    if (result == removePedalMenuItem)
        return { PedalMenuChoice::removePedal, menuPedal };
    return {};
}
} // namespace zalmor::editor
