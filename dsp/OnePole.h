#pragma once

// One-pole low-pass with its complementary high-pass (input minus low-pass, same state), the tone and
// split filter of the pedals. The owner writes sampleRate when it prepares (usually the oversampled rate)
// and calls setCutoff when the corner moves; processing runs per sample on the audio thread.

#include "dsp/Snap.h"

namespace zalmor::dsp
{
struct OnePole
{
    float sampleRate = 48000.0f;
    float coef = 0.1f;
    float state = 0.0f;

    // Corners above 0.49 x sampleRate are capped there.
    void setCutoff (float cutoffHz) noexcept;

    float processLowPass (float x) noexcept
    {
        state = snapToZero (state + (x - state) * coef);
        return state;
    }

    float processHighPass (float x) noexcept { return x - processLowPass (x); }
};
} // namespace zalmor::dsp
