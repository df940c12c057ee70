#pragma once

// The effects section after the cabinet: echo, chamber and contour, always run in that order, in place, on
// the same one- or two-channel buffer. The processor writes each block's fields before processing.
// Threads: prepare and reset with audio stopped; process on the audio thread.

#include "dsp/ChamberReverb.h"
#include "dsp/ContourEq.h"
#include "dsp/EchoEffect.h"

namespace zalmor::dsp
{

class FxRack
{
public:
    void prepare (double sampleRate, int blockSize);
    void reset();
    // Every block's smoothed values at their targets (see each block's startAtTargets).
    void startAtTargets() noexcept;
    void process (juce::AudioBuffer<float>& buffer);

    // Declared in processing order; destroyed in reverse, so the chamber goes before the echo's lines.
    EchoEffect echo;
    ChamberReverb chamber;
    ContourEq contour;
};

} // namespace zalmor::dsp
