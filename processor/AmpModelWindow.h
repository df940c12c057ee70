#pragma once

// A window of three adjacent captures of one bank, the unit in which the neural amplifier is loaded,
// handed to the audio thread and freed again; and the pure helpers that map the "Gain" control onto it.
// A window is immutable once published; its networks may be shared with the next window.
// Any thread (the functions allocate nothing).

#include "NAM/dsp.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zalmor
{
struct AmpModelWindowEntry
{
    int profile = 0;
    std::shared_ptr<nam::DSP> model;      // left or mono channel
    std::shared_ptr<nam::DSP> modelRight; // same capture for the right channel, empty unless requested
};

// shared_from_this lets the audio thread take shared ownership of a published window from a plain
// atomic pointer without ever waiting for the message thread.
struct AmpModelWindow : std::enable_shared_from_this<AmpModelWindow>
{
    std::array<AmpModelWindowEntry, 3> entries;
    int profile = 0;
    bool bank = false;
    bool boost = false;
    std::uint64_t generation = 0; // 0 until published

    bool hasAllRightModels() const noexcept
    {
        for (const auto& entry : entries)
            if (entry.modelRight == nullptr)
                return false;
        return true;
    }
};

// The gain step of a "Gain" value: clamped to 1..9 and rounded to the nearest step.
int profileFromGain (float gain) noexcept;

// The first of the three steps a window for this step holds (1..7).
int firstWindowStep (int profile) noexcept;

// The embedded file name of one capture, such as "ampb07.nam".
const char* captureBaseName (bool bank, bool boost) noexcept;

// The gain limited to the window's first and last step, the range its captures and level curves cover.
float clampGainToWindow (const AmpModelWindow& window, float gain) noexcept;

// How much of each entry sounds at this gain: the two steps around it blend linearly.
std::array<float, 3> computeProfileWeights (const AmpModelWindow& window, float gain) noexcept;

// Samples by which a capture's output is held back so the captures of a bank line up (0 or 1).
int captureAlignmentDelay (int group, int step) noexcept;

// Longest alignment delay, the size of each step's history.
inline constexpr int kMaxAlignmentDelay = 4;

// How late every capture's output is at its 48 kHz model rate, as the phase of a guitar-range tone shows:
// the one sample each capture carries or is given by its alignment delay, plus the band limiting of the
// reference amplifier the captures were trained on (a converter's delay, as a recorded amplifier has):
// 9.7 to 9.9 samples for guitar-band noise at 48 kHz, a little less through the resamplers at 96 kHz.
inline constexpr double kCaptureDelaySamples = 9.5;

// The delay of the amplifier path in host samples, whole: the slot's resampling (slotDelay, host samples)
// plus the captures' own delay at the host rate. What the host is told, and what every other path is
// held back by.
int amplifierPathLatency (double slotDelay, double sampleRate) noexcept;
} // namespace zalmor
