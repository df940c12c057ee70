/*
 * Packs four pedal slots into one integer and unpacks them again, with digit 0 for an empty slot
 * and index + 1 otherwise. The encoders for the slot layouts share encodeDigits and differ only in
 * base and highest index. The order functions use a permutation table built at compile time, and
 * encodeLegacyPedalChain goes through it to reach the newest layout.
 */
#include "dsp/PedalChain.h"

#include <algorithm>

namespace zalmor::dsp
{
namespace
{
// Slot k contributes (p + 1) * base^(k - 1) when it holds a pedal index p of 0..maxIndex.
int encodeDigits (const PedalChainSlots& slots, int base, int maxIndex) noexcept
{
    int value = 0;
    int weight = 1;
    for (int k = 0; k < 4; ++k)
    {
        const int p = slots[k];
        if (p >= 0 && p <= maxIndex)
            value += (p + 1) * weight;
        // The weight grows for empty slots too, so a later pedal keeps its own digit position.
        weight *= base;
    }
    return value;
}

constexpr std::array<std::array<int, 4>, 24> makePermutationTable() noexcept
{
    std::array<std::array<int, 4>, 24> table {};
    std::array<int, 4> p { 0, 1, 2, 3 };
    for (auto& entry : table)
    {
        entry = p;
        // The call after entry 23 wraps back to ascending order, which is harmless because the
        // loop ends there.
        std::next_permutation (p.begin(), p.end());
    }
    return table;
}

// Lexicographic order: entry 0 is (0, 1, 2, 3), entry 23 is (3, 2, 1, 0).
constexpr auto kPermutations = makePermutationTable();
} // namespace

PedalChainSlots decodePedalChain (int value, int base) noexcept
{
    PedalChainSlots result;
    // Base 0 would divide by zero below, and base 1 could yield no digit but 0.
    if (base < 2)
        return result;
    // The parameters are never negative; a negative value would give negative digits, all empty.
    unsigned remaining = value < 0 ? 0u : static_cast<unsigned> (value);
    const auto b = static_cast<unsigned> (base);
    bool used[numPedals] {};
    for (int k = 0; k < 4; ++k)
    {
        const auto digit = static_cast<int> (remaining % b);
        remaining /= b;
        // A rejected digit leaves a gap and later slots do not move up: 0x2011 decodes to (0, -1,
        // -1, 1).
        if (digit >= 1 && digit <= numPedals && ! used[digit - 1])
        {
            result[k] = digit - 1;
            used[digit - 1] = true;
        }
    }
    return result;
}

int encodePedalChain (const PedalChainSlots& slots) noexcept { return encodeDigits (slots, 16, 14); }
int encodePedalBoard (const PedalChainSlots& slots) noexcept { return encodeDigits (slots, 7, 5); }
int encodePedalSlots (const PedalChainSlots& slots) noexcept { return encodeDigits (slots, 5, 3); }

int encodePedalOrder (const PedalChainSlots& slots) noexcept
{
    std::array<int, 4> order {};
    int count = 0;
    bool listed[4] {};
    for (int k = 0; k < 4; ++k)
    {
        const int p = slots[k];
        if (p >= 0 && p <= 3 && ! listed[p])
        {
            listed[p] = true;
            order[static_cast<size_t> (count++)] = p;
        }
    }
    // Completing the order makes it a full permutation, so the search finds it: slots (2, -1, 0,
    // 5) become (2, 0, 1, 3), position 12.
    for (int p = 0; p < 4; ++p)
        if (! listed[p])
            order[static_cast<size_t> (count++)] = p;

    const auto found = std::find (kPermutations.begin(), kPermutations.end(), order);
    return found == kPermutations.end() ? 0 : static_cast<int> (found - kPermutations.begin());
}

std::array<int, 4> pedalOrderPermutation (int position) noexcept
{
    return kPermutations[static_cast<size_t> (std::clamp (position, 0, 23))];
}

int encodeLegacyPedalChain (const bool pedalOn[4], int pedalOrder) noexcept
{
    PedalChainSlots slots;
    int next = 0;
    // With pedals 0 and 2 on and position 23, the order (3, 2, 1, 0) fills the slots with 2 and 0,
    // which encodes as 3 + 1 * 16 = 19.
    for (int p : pedalOrderPermutation (pedalOrder))
        if (pedalOn[p])
            slots[next++] = p;
    return next == 0 ? 1 : encodePedalChain (slots);
}
} // namespace zalmor::dsp
