#pragma once

// The high-shelf and band-pass sections several pedals tune inline: same angle and Q rounding as the
// shared builders, frequencies capped at 0.49 x sampleRate and no lower limit. Called where a pedal
// recomputes coefficients (prepare or a parameter change); the states are left as they are.

#include "dsp/Biquad.h"

namespace zalmor::dsp
{
// Cookbook high shelf with slope; A = 10^(gainDb / 40).
void setHighShelfSection (Biquad& section, float sampleRate, float freq, float gainDb, float slope) noexcept;

// Cookbook band-pass with a constant 0 dB peak.
void setBandPassSection (Biquad& section, float sampleRate, float freq, float q) noexcept;
} // namespace zalmor::dsp
