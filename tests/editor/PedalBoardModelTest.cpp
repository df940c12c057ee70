// The board of four slots without a window: the parameter values it is stored as, what its drag
// does to the slots, which press and release pairs act, and its two menus read item by item with the
// answers weighed against the board as it is when they arrive.

#include "editor/PedalBoardMenus.h"
#include "editor/PedalBoardModel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zalmor::editor;

namespace
{
using Slots = std::array<int, 4>;
// A pedal's index is also its place in the menus, where item 100 + index stands for it. In the
// stored chain it is index + 1, which leaves 0 for an empty slot.
constexpr int scream = 0, snarl = 1, hyper = 2, chaos = 3, merciless = 4, zuz = 5, swole = 6, none = -1;

// Writes the slots directly, without the checks of setPedal, and leaves the drag, press and hover
// fields at their defaults.
PedalBoardModel boardWith (Slots slots)
{
    PedalBoardModel board;
    board.slots = slots;
    return board;
}

struct Item
{
    juce::String text;
    int id = 0;
    bool enabled = false, header = false, separator = false;
    juce::Colour colour;
};

// Flattens a menu into a vector so that a test can index it and look at its end. The iterator does
// not go into submenus.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.text, item.itemID, item.isEnabled, item.isSectionHeader, item.isSeparator, item.colour });
    }
    return items;
}

// Ids 100 to 106 are the seven pedals. Headers, separators and disabled items are left out, so the
// result is what a user could really choose.
std::vector<int> pedalItemIds (const std::vector<Item>& items)
{
    std::vector<int> ids;
    for (const auto& item : items)
        if (! item.header && ! item.separator && item.enabled && item.id >= 100 && item.id < 107)
            ids.push_back (item.id);
    return ids;
}
} // namespace

// The chain has a hexadecimal digit per slot, pedal index + 1. The second value does the same in
// base 7, whose digits end at 6 and so cannot hold SWOLE's 7, and the third in base 5. The fourth
// is the place of the first four pedals' order among the 24 permutations.
TEST (BoardParameters, EncodeTheSlotsInAllFourLayouts)
{
    struct Case
    {
        Slots slots;
        BoardParameterValues expected;
    };
    // With HYPER in slot 2 and SCREAM in slot 4 the chain is 0x1030. The order skips the empty
    // slots and adds the pedals not on the board behind: (2, 0, 1, 3), with 2 * 6 = 12
    // permutations before it.
    const Case cases[] = {
        // SCREAM and SNARL swapped: the position of (1, 0, 2, 3) among the permutations is 6.
        { { snarl, scream, none, none }, { 0x12, 2 + 1 * 7, 2 + 1 * 5, 6 } },
        // SWOLE is written as empty in the older layouts.
        { { swole, scream, none, none }, { 0x17, 7, 5, 0 } },
        { { hyper, scream, snarl, none }, { 0x213, 3 + 1 * 7 + 2 * 49, 3 + 1 * 5 + 2 * 25, 12 } },
        { { none, hyper, none, scream }, { 0x1030, 3 * 7 + 1 * 343, 3 * 5 + 1 * 125, 12 } },
        { { none, none, none, none }, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        const auto values = boardWith (c.slots).encode();
        EXPECT_EQ (values.pedalChain, c.expected.pedalChain);
        EXPECT_EQ (values.pedalBoard, c.expected.pedalBoard);
        EXPECT_EQ (values.pedalSlots, c.expected.pedalSlots);
        EXPECT_EQ (values.pedalOrder, c.expected.pedalOrder);
    }
}

TEST (BoardModel, ReadsTheChainOnlyWhenItChangedAndNeverWhileAPedalIsHeld)
{
    PedalBoardModel board;
    // A hover left from the old board, to see that reading a new chain clears it.
    board.hoverSlot = 2;
    EXPECT_TRUE (board.readChain (0x7654));
    // The lowest digit is slot 1: 4, 5, 6 and 7 less one are pedals 3, 4, 5 and 6.
    EXPECT_EQ (board.slots, (Slots { chaos, merciless, zuz, swole }));
    // The value read is remembered, which is how the second call with 0x7654 finds nothing new and
    // returns false.
    EXPECT_EQ (board.lastChainValue, 0x7654);
    EXPECT_EQ (board.hoverSlot, -1);
    EXPECT_FALSE (board.readChain (0x7654));

    // Repeats are dropped and values beyond the range are held to it.
    EXPECT_TRUE (board.readChain (0x1111));
    // The first slot keeps the pedal and the later ones become empty, so no pedal is on the board
    // twice.
    EXPECT_EQ (board.slots, (Slots { scream, none, none, none }));
    // Fills all four slots first, so that the empty board expected next has to come from reading
    // 70000.
    EXPECT_TRUE (board.readChain (0x5432));
    EXPECT_TRUE (board.readChain (70000));
    EXPECT_EQ (board.slots, (Slots { none, none, none, none })) << "held to 0xFFFF, whose digits are all above 7";

    EXPECT_TRUE (board.readChain (0x7));
    // A pedal in dragPedal means one is held. A new chain then has to wait, or the slots would
    // change under the mouse.
    board.dragPedal = swole;
    EXPECT_FALSE (board.readChain (0x21));
    // 0x21 would have put SCREAM here, so the refused value has left the slots alone.
    EXPECT_EQ (board.slots[0], swole);
}

// Follows a whole drag from hit test to release. The slots are rearranged while the mouse moves,
// not at the release.
TEST (BoardModel, ADragMovesThePedalToTheNearestColumnAndShiftsTheSlotsBetween)
{
    struct Case
    {
        const char* what;
        Slots slots;
        int fromSlot;
        // grabX has to lie on the picture of fromSlot, as the hit test below has to find that
        // slot.
        int grabX, toX; // design x of the press and of the mouse now
        Slots expected;
        // The left edge of the held pedal: its column's edge plus the way the mouse has gone, held
        // to 30..1510. From the first column 30 + 245 = 275. The long drag to the right would
        // reach 30 + 1800 = 1830 and stops at 1510.
        int dragX;
    };
    // The first column starts at 30 and the second at 520, so 275 is 245 away from both and the
    // pedal stays. At 276 the second is nearer, and the two pedals trade places.
    const Case cases[] = {
        { "halfway between two columns the lower slot wins", { scream, snarl, none, none }, 0, 100, 100 + 245, { scream, snarl, none, none }, 275 },
        { "one past halfway the pedal moves", { scream, snarl, none, none }, 0, 100, 100 + 246, { snarl, scream, none, none }, 276 },
        { "empty slots shift like pedals", { scream, none, hyper, none }, 0, 100, 1900, { none, hyper, none, scream }, 1510 },
        { "to the left the slots between move up", { scream, snarl, hyper, chaos }, 3, 1600, 40, { chaos, scream, snarl, hyper }, 30 },
    };
    for (const auto& c : cases)
    {
        auto board = boardWith (c.slots);
        const auto hit = board.hitTest ({ c.grabX, 800 });
        ASSERT_EQ (hit.slot, c.fromSlot) << c.what;
        // Fatal on failure, since without a drag candidate the drag calls below would have nothing
        // to move.
        ASSERT_EQ (board.press (hit, c.grabX, false), PedalBoardModel::PressAction::dragCandidate) << c.what;

        // Five window pixels never start it; six do.
        EXPECT_FALSE (board.drag (5, c.toX).repaint) << c.what;
        // The design position is already the final one here, so it is the distance of five pixels
        // that keeps the slots as they were.
        EXPECT_EQ (board.slots, c.slots) << c.what;
        EXPECT_TRUE (board.drag (6, c.toX).started) << c.what;
        EXPECT_EQ (board.slots, c.expected) << c.what;
        EXPECT_EQ (board.dragX, c.dragX) << c.what;

        // The release gets no hit at all: after a drag the place of the mouse no longer counts.
        // The board is written even in the first case, where the pedal ended in the slot it came
        // from.
        const auto release = board.release ({});
        EXPECT_EQ (release.action, PedalBoardModel::Release::relayoutAndWrite) << c.what;
        // With no pedal held, readChain takes new values again.
        EXPECT_EQ (board.dragPedal, -1);
        EXPECT_FALSE (board.dragActive);
    }
}

// A press on a button or an empty slot is just remembered, and the release decides by comparing
// its hit with it. Moving off before letting go therefore cancels.
TEST (BoardModel, APressActsOnlyWhenReleasedOnTheSameButtonOrEmptySlot)
{
    auto board = boardWith ({ scream, none, none, none });
    const BoardHit remove { 0, removeSlotButton }, replace { 0, replaceSlotButton }, empty { 1, noSlotButton };

    struct Case
    {
        BoardHit pressed, released;
        PedalBoardModel::Release::Action expected;
    };
    // The last three pairs differ in one way each: another button of the same slot, another slot
    // that is empty too, and a release outside the board.
    const Case cases[] = {
        { remove, remove, PedalBoardModel::Release::removeSlotPedal },
        { replace, replace, PedalBoardModel::Release::showSlotMenu },
        { empty, empty, PedalBoardModel::Release::showAddMenu },
        { remove, replace, PedalBoardModel::Release::nothing },
        { empty, { 2, noSlotButton }, PedalBoardModel::Release::nothing },
        { replace, {}, PedalBoardModel::Release::nothing },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (board.press (c.pressed, 0, false), PedalBoardModel::PressAction::remembered);
        const auto release = board.release (c.released);
        EXPECT_EQ (release.action, c.expected);
        EXPECT_EQ (board.pressedSlot, -1) << "a release forgets the press";
    }

    // The right button opens a slot's menu at once, wherever in the slot; a click on a picture that
    // never moved lays the board out again and writes nothing.
    EXPECT_EQ (board.press ({ 0, noSlotButton }, 200, true), PedalBoardModel::PressAction::showSlotMenu);
    // Over the remove button the right button still opens the menu and does not prepare a removal.
    EXPECT_EQ (board.press (remove, 200, true), PedalBoardModel::PressAction::showSlotMenu);
    EXPECT_EQ (board.press (empty, 600, true), PedalBoardModel::PressAction::showAddMenu);
    EXPECT_EQ (board.press ({}, 0, false), PedalBoardModel::PressAction::nothing);
    EXPECT_EQ (board.press ({ 0, noSlotButton }, 200, false), PedalBoardModel::PressAction::dragCandidate);
    // No drag call came between press and release, so there is no new order to store.
    EXPECT_EQ (board.release ({}).action, PedalBoardModel::Release::relayout);
}

TEST (BoardModel, HoverIsForEmptySlotsAndSlotButtonsOnly)
{
    auto board = boardWith ({ scream, none, none, none });
    // The picture of a filled slot gives the empty hit, the same as no hover.
    EXPECT_EQ (board.hoverFor ({ 0, noSlotButton }), BoardHit {}) << "a pedal's picture";
    EXPECT_EQ (board.hoverFor ({ 0, removeSlotButton }), (BoardHit { 0, removeSlotButton }));
    EXPECT_EQ (board.hoverFor ({ 1, noSlotButton }), (BoardHit { 1, noSlotButton }));
    EXPECT_TRUE (board.setHover ({ 1, noSlotButton }));
    // The return value tells whether the hover changed, and the same hit a second time is no
    // change.
    EXPECT_FALSE (board.setHover ({ 1, noSlotButton }));
}

// Both calls return the pedal that was in the slot, or no value when they refuse, and a refused
// call leaves the board as it was.
TEST (BoardModel, SetAndRemoveKeepEveryPedalOnceAndLeaveTheOtherSlots)
{
    auto board = boardWith ({ scream, snarl, hyper, none });
    EXPECT_FALSE (board.setPedal (3, snarl).has_value()) << "already on the board";
    // Slots run from 0 to 3 and pedals from 0 to 6, so 4 here and 7 below are the first values
    // past the end.
    EXPECT_FALSE (board.setPedal (4, swole).has_value());
    EXPECT_FALSE (board.setPedal (3, 7).has_value());
    // An empty slot gives an optional that holds -1, which is a success and not the same as the
    // optional without a value.
    EXPECT_EQ (board.setPedal (3, swole), std::optional<int> (none));
    EXPECT_EQ (board.setPedal (0, zuz), std::optional<int> (scream));
    EXPECT_EQ (board.removePedal (1), std::optional<int> (snarl));
    EXPECT_EQ (board.slots, (Slots { zuz, none, hyper, swole })) << "no closing of the gap";
    // The slot was emptied just above, so there is nothing left to remove.
    EXPECT_FALSE (board.removePedal (1).has_value());
    EXPECT_FALSE (board.removePedal (-1).has_value());
}

TEST (BoardMenus, TheAddMenuListsEveryPedalOffTheBoardInItsColour)
{
    const auto empty = itemsOf (buildAddPedalMenu (boardWith ({ none, none, none, none }), 2));
    // Fatal on failure, as front() and the indexing below need items to be there.
    ASSERT_FALSE (empty.empty());
    EXPECT_TRUE (empty.front().header);
    // The slot is passed counting from 0 and shown counting from 1.
    EXPECT_EQ (empty.front().text, "ADD A PEDAL TO SLOT 3");
    EXPECT_EQ (pedalItemIds (empty), (std::vector<int> { 100, 101, 102, 103, 104, 105, 106 }));
    // The header is item 0, so on an empty board pedal i is item i + 1: SCREAM at 1, MERCILESS
    // DRIVE at 5, SWOLE at 7.
    EXPECT_EQ (empty[1].text, "SCREAM   (green drive)");
    EXPECT_EQ (empty[1].colour, juce::Colour (0xFF5CCF55));
    EXPECT_EQ (empty[5].text, "MERCILESS DRIVE   (Marn Audio, hot overdrive)");
    EXPECT_EQ (empty[7].text, "SWOLE   (swollen pickle fuzz)");

    const auto three = itemsOf (buildAddPedalMenu (boardWith ({ scream, none, hyper, swole }), 1));
    // Pedals 0, 2 and 6 are on the board, so their ids are missing and the others keep theirs. An
    // id belongs to the pedal, not to its line in the menu.
    EXPECT_EQ (pedalItemIds (three), (std::vector<int> { 101, 103, 104, 105 }));
}

TEST (BoardMenus, TheSlotMenuOffersTheOtherPedalsAndTheRemoval)
{
    const auto items = itemsOf (buildPedalSlotMenu (boardWith ({ scream, snarl, hyper, chaos }), 1));
    // Fatal on failure: size() is unsigned, and size() - 2 below would wrap around on a shorter
    // list.
    ASSERT_GE (items.size(), 3u);
    EXPECT_TRUE (items.front().header);
    EXPECT_EQ (items.front().text, "REPLACE SNARL WITH");
    EXPECT_EQ (pedalItemIds (items), (std::vector<int> { 104, 105, 106 })) << "the three pedals not on the board";
    EXPECT_TRUE (items[items.size() - 2].separator);
    EXPECT_EQ (items.back().id, removePedalMenuItem);
    EXPECT_EQ (items.back().text, "Remove SNARL from the board");
    EXPECT_TRUE (items.back().enabled);

    EXPECT_TRUE (itemsOf (buildPedalSlotMenu (boardWith ({ scream, none, none, none }), 1)).empty()) << "an empty slot has no slot menu";
}

// A menu stays open while the host may change the board, so each answer is checked against the
// slot as it is on arrival. The add menu needs the slot still empty, the slot menu needs the pedal
// it was opened for.
TEST (BoardMenus, AnAnswerActsOnlyOnTheSlotAsTheMenuLeftIt)
{
    auto board = boardWith ({ scream, none, none, none });

    // The add menu of slot 2, answered while the slot is still empty, then after the host filled it.
    auto choice = addPedalMenuChoice (board, 1, 100 + hyper);
    EXPECT_EQ (choice.action, PedalMenuChoice::putPedal);
    EXPECT_EQ (choice.pedal, hyper);
    // Stands in for the host filling the slot while the menu is open. The same answer as before
    // now has to be dropped, or it would replace SWOLE.
    board.slots[1] = swole;
    EXPECT_EQ (addPedalMenuChoice (board, 1, 100 + hyper).action, PedalMenuChoice::nothing);

    // The slot menu opened for SCREAM in slot 1.
    EXPECT_EQ (pedalSlotMenuChoice (board, 0, scream, removePedalMenuItem).action, PedalMenuChoice::removePedal);
    EXPECT_EQ (pedalSlotMenuChoice (board, 0, scream, 100 + chaos).pedal, chaos);
    // The menu was titled for SCREAM, and removing or replacing SNARL would hit a pedal the user
    // did not choose.
    board.slots[0] = snarl;
    EXPECT_EQ (pedalSlotMenuChoice (board, 0, scream, removePedalMenuItem).action, PedalMenuChoice::nothing);
    EXPECT_EQ (pedalSlotMenuChoice (board, 0, scream, 100 + chaos).action, PedalMenuChoice::nothing);

    // Dismissed menus and unknown items do nothing.
    for (const int result : { 0, 99, 107, 199, 201 })
    {
        // Slot 3 is empty here, and the next line names SNARL, which is in slot 1 by now. Both
        // slots would accept a valid answer, so the refusal comes from the number alone. JUCE
        // reports a dismissed menu as 0.
        EXPECT_EQ (addPedalMenuChoice (board, 2, result).action, PedalMenuChoice::nothing) << result;
        EXPECT_EQ (pedalSlotMenuChoice (board, 0, snarl, result).action, PedalMenuChoice::nothing) << result;
    }
}
