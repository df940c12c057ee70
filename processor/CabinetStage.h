#pragma once

// The cabinet stage of the chain: convolution with the chosen response and the switch between responses
// (fade out, swap, silence while the new engine fills, fade in), followed by the output trim ramp.
// prepare and release run with audio stopped; everything else runs on the audio thread and neither
// allocates nor waits.

#include "processor/ConvolutionEngines.h"

#include <array>
#include <memory>

namespace zalmor
{
class CabinetStage
{
public:
    static constexpr int customResponse = 4;
    enum class SwitchState { idle = 0, fadingOut = 1, waiting = 2, fadingIn = 3 };

    // Audio stopped. The built-in engines must be prepared for the processing rate and block size.
    void prepare (std::array<std::shared_ptr<ConvolutionEngine>, 3> builtIns);
    void release();

    // The user's engine the audio thread sees this chunk (or null); audio thread. A replaced engine may
    // be freed once the audio thread has moved on, so nothing here keeps pointing at it.
    void setCustomEngine (ConvolutionEngine* engine) noexcept { customEngine = engine; }

    // Audio stopped: starts idle at full fade gain on the response chosen now (0 = no cabinet when
    // disabled or missing), with the trim at trimGain and no ramp.
    void resetSwitch (int choice, bool enabled, float trimGain) noexcept;

    // Audio thread, first per chunk: moves the switch for this chunk's wish (choice 1..4 as the raw
    // "irChoice", enabled = "irenable") and returns the response the chunk plays (0 = none), whose
    // trim the caller then computes.
    int beginChunk (int numSamples, float choice, bool enabled) noexcept;

    // Audio thread, second: convolution, output trim ramp towards trimTarget, switch fade.
    void process (juce::AudioBuffer<float>& chunk, int numChannels, float trimTarget) noexcept;

    // The output trim jumps to trimGain; the switch goes on as it was. Audio thread.
    void setTrimWithoutRamp (float trimGain) noexcept { cabinetTrimGain = trimGain; }

    // Per channel switch and response: the trim factors applied while the amplifier runs.
    float trimFactor (bool bank, int response) const noexcept;

    int currentResponse() const noexcept { return responseActive ? activeResponse : 0; }
    SwitchState switchState() const noexcept { return state; }
    float fadeGain() const noexcept { return irFadeGain; }
    bool hasEngine (int response) const noexcept { return engineFor (response) != nullptr; }

    // Wanted response index from the raw "irChoice": rounded, clamped to 1..4.
    static int choiceIndex (float choice) noexcept;

private:
    ConvolutionEngine* engineFor (int response) const noexcept;

    std::array<std::shared_ptr<ConvolutionEngine>, 3> builtInResponses;
    ConvolutionEngine* customEngine = nullptr;
    int activeResponse = 1;
    bool responseActive = true;
    float cabinetTrimGain = 1.0f;
    std::array<float, 8> cabinetTrimFactors {};
    int irFadeChunks = 2;
    int irMinWaitChunks = 1;
    int irWaitCounter = 0;
    SwitchState state = SwitchState::idle;
    float irFadeGain = 1.0f;
};
} // namespace zalmor
