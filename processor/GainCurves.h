#pragma once

// Level curves over the "Gain" control that keep the amplifier's captures and the cabinet output level
// with each other: the model level trim and the cabinet trims. Constant tables, pure functions; any thread.

#include <array>

namespace zalmor
{
// 65 points over gain 1..9 in steps of 0.125, in dB.
using GainCurve = std::array<float, 65>;

// The capture group of a bank and boost setting: 0 plain, 1 channel, 2 boost, 3 channel and boost.
constexpr int captureGroup (bool bank, bool boost) noexcept { return (bank ? 1 : 0) + (boost ? 2 : 0); }

// The "Gain" control's value as every gain-dependent part reads it: within 1..9, 1 when not a number.
float clampGain (float gain) noexcept;

// Linear interpolation of a 65-point curve at gain (clamped to 1..9).
float interpolateGainCurve (const GainCurve& curve, float gain) noexcept;

// Level of the captures of a bank at gain, in dB (the model trim applies this minus 2.3 dB).
float ampModelLevelDb (bool bank, bool boost, float gain) noexcept;

// Cabinet level of a capture group at gain, in dB (group clamped to 0..3).
float cabinetLevelDb (int group, float gain) noexcept;

// Fine curve of built-in response 1..3 (0: no cabinet) for a bank at gain, in dB; 0 above 3.
float cabinetCurveDb (int response, bool bank, bool boost, float gain) noexcept;
} // namespace zalmor
