#pragma once

// The PEDAL page's board of four slots without its window: which pedal stands in which slot, what a
// design point hits, the hover, what a press, a drag and a release do, and the four parameter values
// the board is stored as. The editor feeds it mouse positions in design pixels and carries out what it
// answers (menus, parameter writes, layout). Message thread.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace zalmor::editor
{
inline constexpr int numBoardSlots = 4;
inline constexpr std::array<int, numBoardSlots> boardSlotColumns { 30, 520, 1015, 1510 };
inline constexpr int boardSlotWidth = 490;
inline constexpr int boardSlotTop = 390;    // the slot area, design y from here ...
inline constexpr int boardSlotBottom = 1170; // ... up to, not including, here
inline constexpr int boardArtHeight = 779;  // a pedal picture's height in its slot

// The two circular buttons at the top right of a pedal's picture.
enum SlotButton
{
    noSlotButton = -1,
    replaceSlotButton = 0,
    removeSlotButton = 1
};
inline constexpr int slotButtonSize = 34;
inline constexpr int slotButtonY = 344;

// What a design point lies on: a slot (or -1) and one of its buttons (or -1).
struct BoardHit
{
    int slot = -1;
    int button = noSlotButton;
    bool operator== (const BoardHit&) const = default;
};

// The board as its four parameters: "pedalChain" and the three older encodings beside it.
struct BoardParameterValues
{
    int pedalChain = 0, pedalBoard = 0, pedalSlots = 0, pedalOrder = 0;
};

// One pedal's texts on the board and in its menus, by pedal index (its on switch is its unit's).
struct PedalBoardText
{
    const char* menuName;
    const char* description;
    juce::uint32 menuColour;
    const char* shortName; // in the chain boxes
};
const PedalBoardText& pedalBoardText (int pedal);

class PedalBoardModel
{
public:
    // A pedal index 0..6 per slot, -1 for an empty slot; slot 1 first.
    std::array<int, numBoardSlots> slots { 0, -1, -1, -1 };
    // The "pedalChain" value the slots were last read from or written as.
    int lastChainValue = -1;

    int hoverSlot = -1, hoverButton = -1;
    // Where a left press on a slot button or an empty slot happened.
    int pressedSlot = -1, pressedButton = -1;
    // The pedal of a press on its picture, which becomes a drag once the mouse has moved far enough.
    int dragPedal = -1;
    int grabOffset = 0; // design x of the press minus the slot's column
    int dragX = 0;      // design x of the dragged picture's left edge
    bool dragActive = false;

    // Mouse movement in window pixels that turns a press on a pedal picture into a drag.
    static constexpr int dragThreshold = 6;

    int pedalIn (int slot) const noexcept; // -1 when empty or not a slot
    int slotOf (int pedal) const noexcept; // -1 when not on the board
    bool isOnBoard (int pedal) const noexcept { return slotOf (pedal) >= 0; }
    // The right edge, in design pixels, of a pedal's picture standing in a slot.
    static int artRight (int slot, int pedal) noexcept;

    BoardHit hitTest (juce::Point<int> design) const noexcept;
    // The hover a hit gives: a pedal picture outside its buttons is no hover.
    BoardHit hoverFor (BoardHit hit) const noexcept;
    // True when the hover changed.
    bool setHover (BoardHit hover) noexcept;

    BoardParameterValues encode() const noexcept;

    // Takes the slots from a "pedalChain" value unless it is the one last seen or a pedal is held;
    // true when the slots were read.
    bool readChain (int value) noexcept;

    // Puts a pedal into a slot; the pedal it replaced (or -1) when it did, nothing when the slot or
    // pedal is not one, or the pedal already stands on the board.
    std::optional<int> setPedal (int slot, int pedal) noexcept;
    // Empties a slot; the pedal taken off, nothing when the slot is not one or was empty.
    std::optional<int> removePedal (int slot) noexcept;

    enum class PressAction
    {
        nothing,
        showAddMenu,  // right button on an empty slot
        showSlotMenu, // right button on a filled slot
        dragCandidate,
        remembered // a slot button or an empty slot, acted on at the release
    };
    void forgetPress() noexcept;
    PressAction press (BoardHit hit, int designX, bool rightButton) noexcept;

    struct DragStep
    {
        bool started = false; // the press has just become a drag
        bool moved = false;   // the pedal changed slot
        bool repaint = false;
    };
    DragStep drag (int windowPixelsFromPress, int designX) noexcept;

    struct Release
    {
        enum Action
        {
            nothing,
            relayout,          // a press on a picture that never moved
            relayoutAndWrite,  // the end of a drag
            removeSlotPedal,
            showSlotMenu,
            showAddMenu
        } action = nothing;
        int slot = -1;
    };
    Release release (BoardHit hitAtRelease) noexcept;

    // The slot holding the dragged pedal while a drag is active, else -1.
    int dragSlot() const noexcept;
};
} // namespace zalmor::editor
