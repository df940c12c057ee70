#pragma once

// The two loudness weight tables over 96 log-spaced measurement frequencies (30 Hz to 16 kHz) that the contour
// equaliser and the amplifier's tone stack use to keep the perceived level steady while their filters move:
// one for the signal without a cabinet response, one with it. Constant data; any thread.

#include <array>

namespace zalmor::dsp
{
inline constexpr int kLoudnessPoints = 96;

extern const std::array<float, kLoudnessPoints> loudnessWeightsWithoutCabinet;
extern const std::array<float, kLoudnessPoints> loudnessWeightsWithCabinet;

// The measurement frequency of entry `index`: 30 x 533.3333^(index / 95) Hz.
double loudnessFrequency (int index);
} // namespace zalmor::dsp
