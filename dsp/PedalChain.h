#pragma once

// The pedal-board order as stored in "pedalChain" and in the three older parameters "pedalBoard",
// "pedalSlots" and "pedalOrder": decoding into four slots and encoding back. Pure functions, any thread.

#include <array>
#include <cstddef>

namespace zalmor::dsp
{
// Pedal indices, also the order of the board's members.
enum PedalIndex
{
    screamPedal = 0,
    snarlPedal,
    hyperPedal,
    chaosPedal,
    mercilessPedal,
    odxPedal,
    swolePedal,
    numPedals
};

// Slot 1 to slot 4: a pedal index 0..6, or -1 for an empty slot.
struct PedalChainSlots
{
    std::array<int, 4> slots { -1, -1, -1, -1 };

    int& operator[] (int slot) noexcept { return slots[static_cast<std::size_t> (slot)]; }
    int operator[] (int slot) const noexcept { return slots[static_cast<std::size_t> (slot)]; }
    bool operator== (const PedalChainSlots&) const = default;
};

// base 16 for "pedalChain", 7 for "pedalBoard", 5 for "pedalSlots". Slot 1 is the least significant
// digit; a digit 0 or above 7, or a pedal already placed in an earlier slot, leaves the slot empty.
PedalChainSlots decodePedalChain (int value, int base) noexcept;

// "pedalChain" (all seven pedals), "pedalBoard" (pedals 0..5) and "pedalSlots" (pedals 0..3) from slots;
// a slot the encoding cannot hold counts as empty.
int encodePedalChain (const PedalChainSlots& slots) noexcept;
int encodePedalBoard (const PedalChainSlots& slots) noexcept;
int encodePedalSlots (const PedalChainSlots& slots) noexcept;

// Position in the lexicographic table of the permutations of (0, 1, 2, 3) of the order in which the
// slots hold pedals 0..3, the ones not placed appended in ascending order.
int encodePedalOrder (const PedalChainSlots& slots) noexcept;

// The permutation at a "pedalOrder" position (clamped to 0..23).
std::array<int, 4> pedalOrderPermutation (int position) noexcept;

// "pedalChain" from the oldest layout: the on switches of pedals 0..3 and a "pedalOrder" position. The
// pedals switched on fill the slots in permutation order; none on gives 1 (Scream alone in slot 1).
int encodeLegacyPedalChain (const bool pedalOn[4], int pedalOrder) noexcept;
} // namespace zalmor::dsp
