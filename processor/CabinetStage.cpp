/*
 * Convolves each chunk with the chosen response, ramps the output trim and hides a change of
 * response behind a fade through silence. beginChunk compares the wanted response with the current
 * one and moves the switch state. process then renders the chunk with the response left active,
 * and advances the fade or the wait by one chunk. Both work on the same state, fade gain and wait
 * counter, so they run as a pair for each chunk, beginChunk first.
 */
#include "processor/CabinetStage.h"

#include "processor/GainRamp.h"

#include <cmath>

namespace zalmor
{
namespace
{
// Trim factor table in dB: channel switch off, then on; no cabinet, CAB1, CAB2, CAB3.
constexpr std::array<float, 8> trimFactorDb { 3.495f, 0.0f, -0.669f, -1.47f, 3.964f, 0.254f, -0.19f, -1.284f };
} // namespace

int CabinetStage::choiceIndex (float choice) noexcept
{
    // Converting NaN or infinity to int is undefined, so such a value selects response 1.
    if (! std::isfinite (choice))
        return 1;
    // The inner limit keeps the cast within int range. Adding 0.5 before truncation rounds: 2.6
    // becomes 3.1 and then 3.
    return juce::jlimit (1, 4, static_cast<int> (juce::jlimit (-8.0f, 8.0f, choice) + 0.5f));
}

void CabinetStage::prepare (std::array<std::shared_ptr<ConvolutionEngine>, 3> builtIns)
{
    builtInResponses = std::move (builtIns);
    // Decibels become amplitude factors, so 3.495 dB gives about 1.495. An entry at or below -100
    // dB becomes exactly 0.
    for (size_t i = 0; i < cabinetTrimFactors.size(); ++i)
        cabinetTrimFactors[i] = trimFactorDb[i] > -100.0f ? std::pow (10.0f, trimFactorDb[i] / 20.0f) : 0.0f;
}

void CabinetStage::release()
{
    for (auto& engine : builtInResponses)
        engine.reset();
}

void CabinetStage::resetSwitch (int choice, bool enabled, float trimGain) noexcept
{
    irWaitCounter = 0;
    irFadeGain = 1.0f;
    state = SwitchState::idle;
    activeResponse = juce::jlimit (1, 4, choice);
    responseActive = enabled && engineFor (activeResponse) != nullptr;
    cabinetTrimGain = trimGain;
}

ConvolutionEngine* CabinetStage::engineFor (int response) const noexcept
{
    if (response >= 1 && response <= 3)
        return builtInResponses[static_cast<size_t> (response - 1)].get();
    if (response == customResponse)
        return customEngine;
    return nullptr;
}

float CabinetStage::trimFactor (bool bank, int response) const noexcept
{
    if (response < 0 || response > 3)
        return 1.0f;
    // The table holds four factors per channel switch position: bank on with response 2 reads
    // index 6, -0.19 dB.
    return cabinetTrimFactors[static_cast<size_t> ((bank ? 4 : 0) + response)];
}

int CabinetStage::beginChunk (int numSamples, float choice, bool enabled) noexcept
{
    const int n = std::max (1, numSamples);
    int wanted = choiceIndex (choice);
    // A response without an engine counts as no cabinet, so the switch never waits for one that is
    // missing.
    if (! enabled || engineFor (wanted) == nullptr)
        wanted = 0;
    const int current = currentResponse();

    if (state == SwitchState::idle && wanted != current)
        state = SwitchState::fadingOut;
    else if (state == SwitchState::fadingOut && wanted == current)
        state = SwitchState::fadingIn;
    else if (state == SwitchState::fadingIn && wanted != current)
    {
        // At gain 0 the fade in has not begun to sound, so the swap can follow at once without
        // another fade out.
        if (irFadeGain > 0.0f)
            state = SwitchState::fadingOut;
        else
        {
            state = SwitchState::waiting;
            irWaitCounter = 0;
        }
    }

    if (state == SwitchState::waiting)
    {
        if (wanted != current)
        {
            // Turning the cabinet off leaves activeResponse alone; responseActive alone makes
            // currentResponse return 0.
            responseActive = wanted != 0;
            if (wanted != 0)
                activeResponse = wanted;

            int latency = n;
            if (auto* engine = engineFor (wanted))
            {
                latency = std::max (256, engine->getLatency());
                // The stage is silent now, so the engine can forget its last use before it is heard again.
                engine->reset();
            }
            // Rounds up to whole chunks: a latency of 256 with 64 samples gives 4 chunks, with 512
            // samples 1.
            irWaitCounter = std::max (irMinWaitChunks, std::max (1, (latency + n - 1) / n));
        }
        else if (irWaitCounter <= 0)
        {
            // The wish returned to the old response just as its fade out ended. Its engine never
            // stopped running, so one silent chunk is enough.
            irWaitCounter = 1;
        }
    }

    return currentResponse();
}

void CabinetStage::process (juce::AudioBuffer<float>& chunk, int numChannels, float trimTarget) noexcept
{
    const int n = chunk.getNumSamples();
    const int channels = std::min (numChannels, chunk.getNumChannels());
    if (n <= 0 || channels <= 0)
        return;

    // The engine also runs in the waiting state, where its output is muted below, so that it fills
    // with signal before the fade in.
    if (auto* engine = responseActive ? engineFor (activeResponse) : nullptr)
    {
        engine->process (chunk.getArrayOfWritePointers(), channels, n);
    }

    for (int channel = 0; channel < channels; ++channel)
        applyGainRamp (chunk.getWritePointer (channel), n, cabinetTrimGain, trimTarget);
    cabinetTrimGain = trimTarget;

    // With irFadeChunks at 2 the step is 0.5, so a full fade out goes from 1 to 0.5 to 0 over two
    // chunks.
    const float fadeStep = 1.0f / static_cast<float> (std::max (1, irFadeChunks));
    switch (state)
    {
        case SwitchState::fadingOut:
        {
            const float end = std::max (0.0f, irFadeGain - fadeStep);
            for (int channel = 0; channel < channels; ++channel)
                applyGainRamp (chunk.getWritePointer (channel), n, irFadeGain, end);
            irFadeGain = end;
            if (end <= 0.0f)
            {
                state = SwitchState::waiting;
                irWaitCounter = 0;
            }
            break;
        }
        case SwitchState::waiting:
            for (int channel = 0; channel < channels; ++channel)
                chunk.clear (channel, 0, n);
            // Counts the chunk just muted, so a counter of 1 means exactly one silent chunk.
            if (--irWaitCounter <= 0)
                state = SwitchState::fadingIn;
            break;
        case SwitchState::fadingIn:
        {
            const float end = std::min (1.0f, irFadeGain + fadeStep);
            for (int channel = 0; channel < channels; ++channel)
                applyGainRamp (chunk.getWritePointer (channel), n, irFadeGain, end);
            irFadeGain = end;
            if (end >= 1.0f)
            {
                state = SwitchState::idle;
                irFadeGain = 1.0f;
            }
            break;
        }
        case SwitchState::idle:
            break;
    }
}
} // namespace zalmor
