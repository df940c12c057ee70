/*
 * Keeps the board's slot array and runs the mouse gestures on it as a small state machine. A point
 * goes through hitTest, and the hit goes to press, which records either a remembered press
 * (pressedSlot) or a held pedal (dragPedal). While a pedal is held, drag reorders the slots live
 * and readChain refuses new values, so each held press has to end in release, which clears it. The
 * model only answers with actions; menus, layout and parameter writes are left to the caller,
 * which takes the values from encode.
 */
#include "editor/PedalBoardModel.h"

#include "dsp/PedalChain.h"
#include "editor/BoardUnitLayout.h"

#include <algorithm>
#include <cstdlib>

namespace zalmor::editor
{
namespace
{
constexpr PedalBoardText texts[numPedalUnits] = {
    { "SCREAM", "green drive", 0xFF5CCF55, "SCREAM" },
    { "SNARL", "yellow distortion", 0xFFE0B23A, "SNARL" },
    { "HYPER", "orange fuzz", 0xFFE8763A, "HYPER" },
    { "CHAOS", "red metal distortion", 0xFFE2504A, "CHAOS" },
    { "MERCILESS DRIVE", "Marn Audio, hot overdrive", 0xFF63B45E, "MERCILESS" },
    { "MERCILESS ZU-Z", "Marn Audio, modified overdrive", 0xFFD9483F, "ZU-Z" },
    { "SWOLE", "swollen pickle fuzz", 0xFFA9BB45, "SWOLE" },
};

// The slot buttons' hit boxes reach 4 design pixels beyond the drawn circles on every side.
constexpr int slotButtonHitTop = 340;
// Exclusive: the circle is drawn from 344 with size 34, so it ends at 378, and 4 more give 382.
constexpr int slotButtonHitBottom = 382;

zalmor::dsp::PedalChainSlots chainSlotsOf (const std::array<int, numBoardSlots>& slots) noexcept
{
    zalmor::dsp::PedalChainSlots chain;
    chain.slots = slots;
    return chain;
}
} // namespace

const PedalBoardText& pedalBoardText (int pedal)
{
    // An index outside the table gives the nearest entry's text, so callers must rule out -1 for
    // an empty slot themselves.
    return texts[std::clamp (pedal, 0, numPedalUnits - 1)];
}

int PedalBoardModel::pedalIn (int slot) const noexcept
{
    return slot >= 0 && slot < numBoardSlots ? slots[static_cast<size_t> (slot)] : -1;
}

int PedalBoardModel::slotOf (int pedal) const noexcept
{
    if (pedal < 0)
        return -1;
    for (int slot = 0; slot < numBoardSlots; ++slot)
        if (slots[static_cast<size_t> (slot)] == pedal)
            return slot;
    return -1;
}

int PedalBoardModel::artRight (int slot, int pedal) noexcept
{
    const auto& unit = pedalUnitSpecs[static_cast<size_t> (std::clamp (pedal, 0, numPedalUnits - 1))];
    return boardSlotColumns[static_cast<size_t> (std::clamp (slot, 0, numBoardSlots - 1))] + unit.artOffsetX + unit.width;
}

BoardHit PedalBoardModel::hitTest (juce::Point<int> design) const noexcept
{
    const int x = design.x, y = design.y;

    // The buttons stand above the slot area, so they are asked first.
    for (int slot = 0; slot < numBoardSlots; ++slot)
    {
        const int pedal = pedalIn (slot);
        if (pedal < 0)
            continue;
        for (const int button : { replaceSlotButton, removeSlotButton })
        {
            // The remove button ends at the picture's right edge and the replace button 46 pixels
            // further left. For an edge at 500, remove takes x 462 to 503 and replace 416 to 457,
            // so the two areas never overlap.
            const int right = artRight (slot, pedal) - (button == replaceSlotButton ? 46 : 0);
            if (x >= right - 38 && x < right + 4 && y >= slotButtonHitTop && y < slotButtonHitBottom)
                return { slot, button };
        }
    }

    if (y < boardSlotTop || y >= boardSlotBottom)
        return {};
    for (int slot = 0; slot < numBoardSlots; ++slot)
    {
        const int column = boardSlotColumns[static_cast<size_t> (slot)];
        // The columns are not evenly spaced: slot 1 covers 520 to 1009 and slot 2 starts at 1015,
        // so x 1010 to 1014 hits nothing.
        if (x >= column && x < column + boardSlotWidth)
            return { slot, noSlotButton };
    }
    return {};
}

BoardHit PedalBoardModel::hoverFor (BoardHit hit) const noexcept
{
    if (hit.slot >= 0 && hit.button == noSlotButton && pedalIn (hit.slot) >= 0)
        return {};
    return hit;
}

bool PedalBoardModel::setHover (BoardHit hover) noexcept
{
    if (hover.slot == hoverSlot && hover.button == hoverButton)
        return false;
    hoverSlot = hover.slot;
    hoverButton = hover.button;
    return true;
}

BoardParameterValues PedalBoardModel::encode() const noexcept
{
    const auto chain = chainSlotsOf (slots);
    // The values are positional and must follow the field order of BoardParameterValues.
    // lastChainValue is not updated here.
    return { zalmor::dsp::encodePedalChain (chain), zalmor::dsp::encodePedalBoard (chain), zalmor::dsp::encodePedalSlots (chain),
             zalmor::dsp::encodePedalOrder (chain) };
}

bool PedalBoardModel::readChain (int value) noexcept
{
    // A value refused while a pedal is held is not recorded, so passing it again after the release
    // still takes effect.
    if (dragPedal >= 0 || value == lastChainValue)
        return false;
    // Stored before clamping, so an out-of-range value is recognised when it comes again and not
    // decoded twice.
    lastChainValue = value;
    slots = zalmor::dsp::decodePedalChain (std::clamp (value, 0, 65535), 16).slots;
    setHover ({});
    return true;
}

std::optional<int> PedalBoardModel::setPedal (int slot, int pedal) noexcept
{
    // Refusing a pedal that is already placed keeps it from standing in two slots, where slotOf
    // would find only the first.
    if (slot < 0 || slot >= numBoardSlots || pedal < 0 || pedal >= numPedalUnits || isOnBoard (pedal))
        return std::nullopt;
    auto& content = slots[static_cast<size_t> (slot)];
    const int old = content;
    content = pedal;
    return old;
}

std::optional<int> PedalBoardModel::removePedal (int slot) noexcept
{
    const int pedal = pedalIn (slot);
    if (pedal < 0)
        return std::nullopt;
    slots[static_cast<size_t> (slot)] = -1;
    return pedal;
}

void PedalBoardModel::forgetPress() noexcept
{
    pressedSlot = -1;
    pressedButton = noSlotButton;
}

PedalBoardModel::PressAction PedalBoardModel::press (BoardHit hit, int designX, bool rightButton) noexcept
{
    forgetPress();
    if (hit.slot < 0)
        return PressAction::nothing;

    const int pedal = pedalIn (hit.slot);
    if (rightButton)
        return pedal < 0 ? PressAction::showAddMenu : PressAction::showSlotMenu;

    if (pedal >= 0 && hit.button == noSlotButton)
    {
        const int column = boardSlotColumns[static_cast<size_t> (hit.slot)];
        dragPedal = pedal;
        // Keeps the picture under the mouse where it was grabbed: a press at x 700 in slot 1
        // (column 520) gives 180, so the mouse at 1300 later puts the left edge at 1120, nearest
        // to slot 2 at 1015.
        grabOffset = designX - column;
        dragX = column;
        dragActive = false;
        return PressAction::dragCandidate;
    }

    pressedSlot = hit.slot;
    pressedButton = hit.button;
    return PressAction::remembered;
}

PedalBoardModel::DragStep PedalBoardModel::drag (int windowPixelsFromPress, int designX) noexcept
{
    DragStep step;
    if (dragPedal < 0)
        return step;

    if (! dragActive)
    {
        // Tested only until the drag starts; moving back near the press point afterwards does not
        // end it.
        if (windowPixelsFromPress < dragThreshold)
            return step;
        dragActive = true;
        setHover ({});
        step.started = true;
    }

    dragX = std::clamp (designX - grabOffset, boardSlotColumns.front(), boardSlotColumns.back());

    // The nearest column; on equal distances the lower slot.
    int nearest = 0;
    for (int slot = 1; slot < numBoardSlots; ++slot)
        if (std::abs (boardSlotColumns[static_cast<size_t> (slot)] - dragX) < std::abs (boardSlotColumns[static_cast<size_t> (nearest)] - dragX))
            nearest = slot;

    // The pedal moves there; the slots between shift one place towards where it came from, empty
    // ones too, keeping their order.
    const int from = slotOf (dragPedal);
    if (from >= 0 && nearest != from)
    {
        const auto first = slots.begin() + std::min (from, nearest);
        const auto last = slots.begin() + std::max (from, nearest) + 1;
        // With slots { 0, 3, -1, 5 }, moving pedal 0 to slot 2 rotates left to { 3, -1, 0, 5 };
        // moving pedal 5 to slot 1 instead rotates right to { 0, 5, 3, -1 }.
        if (from < nearest)
            std::rotate (first, first + 1, last);
        else
            std::rotate (first, last - 1, last);
        step.moved = true;
    }
    step.repaint = true;
    return step;
}

PedalBoardModel::Release PedalBoardModel::release (BoardHit hitAtRelease) noexcept
{
    // No remembered press means that a pedal is held or nothing was pressed. A drag that ends in
    // its starting slot still answers relayoutAndWrite.
    if (pressedSlot < 0)
    {
        if (dragPedal < 0)
            return {};
        const bool dragged = dragActive;
        dragPedal = -1;
        dragActive = false;
        return { dragged ? Release::relayoutAndWrite : Release::relayout, -1 };
    }

    const BoardHit pressed { pressedSlot, pressedButton };
    forgetPress();
    // Like an ordinary button, the press counts only if the mouse is released on the same slot and
    // button; the press is forgotten either way.
    if (! (hitAtRelease == pressed))
        return {};
    if (pressed.button == removeSlotButton)
        return { Release::removeSlotPedal, pressed.slot };
    if (pressed.button == replaceSlotButton)
        return { Release::showSlotMenu, pressed.slot };
    // The slot is asked again because it may have been filled between press and release.
    if (pedalIn (pressed.slot) < 0)
        return { Release::showAddMenu, pressed.slot };
    return {};
}

int PedalBoardModel::dragSlot() const noexcept
{
    // A held pedal that has not passed the threshold does not count yet. The slot is looked up
    // each time because drag moves the pedal through the array.
    return dragPedal >= 0 && dragActive ? slotOf (dragPedal) : -1;
}
} // namespace zalmor::editor
