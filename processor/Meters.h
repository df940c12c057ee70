#pragma once

// Level meter arithmetic shared by the processor (audio thread) and anything that draws meters.
namespace zalmor::meters
{
// Largest absolute sample, clamped to 0..1; 0 for a missing channel or an empty block.
float absolutePeak (const float* samples, int numSamples) noexcept;

// Peak hold in dB that falls 40 dB per second; -120 dB stands for silence.
float decayingPeakDb (float previousDb, float peak, double seconds) noexcept;

// Position 0..1 on the segmented input meter for a level in dB.
float meterPositionFromDb (float db) noexcept;

// Position 0..1 on the output meter: 36 dB of range above silence.
float peakToMeterPosition (float peak) noexcept;

// Fast rise, slow fall.
float outputBallistics (float meter, float target) noexcept;
} // namespace zalmor::meters
