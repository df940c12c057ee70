/*
 * Runs a buffer in place through the drive pedals chosen by chainValue, then through those left
 * out of it. The chain is decoded afresh on each query, so a new chainValue takes effect at the
 * next process call. The whole-board loops reach the pedals through pedal() and dereference the
 * result unchecked, so its switch must cover every index below numPedals.
 */
#include "dsp/PedalBoard.h"

#include <algorithm>

namespace zalmor::dsp
{
PedalBase* PedalBoard::pedal (int pedalIndex) noexcept
{
    switch (pedalIndex)
    {
        case screamPedal:    return &scream;
        case snarlPedal:     return &snarl;
        case hyperPedal:     return &hyper;
        case chaosPedal:     return &chaos;
        case mercilessPedal: return &merciless;
        case odxPedal:       return &odx;
        case swolePedal:     return &swole;
        default:             return nullptr;
    }
}

PedalChainSlots PedalBoard::currentSlots() const noexcept
{
    // In base 16 each slot is one hex digit, lowest first: 0x21 puts index 0 in slot 1 and index 1
    // in slot 2.
    return decodePedalChain (std::clamp (chainValue, 0, 65535), 16);
}

void PedalBoard::prepare (double sampleRate, int maxBlockSize)
{
    scream.prepare (sampleRate, maxBlockSize);
    snarl.prepare (sampleRate, maxBlockSize);
    hyper.prepare (sampleRate, maxBlockSize);
    chaos.prepare (sampleRate, maxBlockSize);
    merciless.prepare (sampleRate, maxBlockSize);
    odx.prepare (sampleRate, maxBlockSize);
    swole.prepare (sampleRate, maxBlockSize);
}

void PedalBoard::reset()
{
    for (int k = 0; k < numPedals; ++k)
        pedal (k)->reset();
}

void PedalBoard::startAtTargets() noexcept
{
    for (int k = 0; k < numPedals; ++k)
        pedal (k)->startAtTargets();
}

void PedalBoard::process (juce::AudioBuffer<float>& buffer)
{
    const auto slots = currentSlots();
    bool ran[numPedals] {};
    for (int k = 0; k < 4; ++k)
    {
        const int index = slots[k];
        if (index < 0)
            continue;
        // The decoder drops repeats, so no pedal processes the same buffer twice.
        ran[index] = true;
        pedal (index)->process (buffer);
    }
    // Pedals outside the chain are kept disabled by the processor: this returns at once for a faded
    // pedal and lets one just taken out of the chain finish its fade after the chain.
    for (int k = 0; k < numPedals; ++k)
        if (! ran[k])
            pedal (k)->process (buffer);
}

bool PedalBoard::isInChain (int pedalIndex) const noexcept
{
    const auto slots = currentSlots();
    // An empty slot holds -1, so without the sign test a query for -1 would match a chain that is
    // not full.
    return std::find (slots.slots.begin(), slots.slots.end(), pedalIndex) != slots.slots.end()
           && pedalIndex >= 0;
}
} // namespace zalmor::dsp
