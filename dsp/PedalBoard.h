#pragma once

// The seven drive pedals and the order "pedalChain" gives them: up to four run in slot order, then every
// pedal outside the chain is still called so a pedal just removed finishes its fade-out.
// Audio thread: process, isInChain and the pedals' updates. prepare and reset run from the processor's
// prepare and release (audio stopped).

#include "dsp/PedalChain.h"
#include "dsp/PedalChaos.h"
#include "dsp/PedalHyper.h"
#include "dsp/PedalMerciless.h"
#include "dsp/PedalOdx.h"
#include "dsp/PedalScream.h"
#include "dsp/PedalSnarl.h"
#include "dsp/PedalSwole.h"

namespace zalmor::dsp
{
class PedalBoard
{
public:
    // Prepares every pedal at its own oversampling factor; each ends reset.
    void prepare (double sampleRate, int maxBlockSize);
    void reset();
    // Every pedal's level, mix and fade at its target (PedalBase::startAtTargets).
    void startAtTargets() noexcept;
    void process (juce::AudioBuffer<float>& buffer);
    bool isInChain (int pedalIndex) const noexcept;

    // The pedal at a board index 0..6 (see PedalIndex); nullptr for any other index.
    PedalBase* pedal (int pedalIndex) noexcept;

    PedalScream scream;
    PedalSnarl snarl;
    PedalHyper hyper;
    PedalChaos chaos;
    PedalMerciless merciless;
    PedalOdx odx;
    PedalSwole swole;
    // clamp(lroundf("pedalChain"), 0, 65535), written by the processor every chunk.
    int chainValue = 1;

private:
    PedalChainSlots currentSlots() const noexcept;
};
} // namespace zalmor::dsp
