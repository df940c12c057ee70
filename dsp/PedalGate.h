#pragma once

// The second noise gate, wrapped around the pedal board: it measures the signal entering the board and
// applies its gain to the signal leaving it, so the hiss the drive pedals add is muted together with the
// guitar's own silence. prepare runs on the message thread with audio stopped; the rest on the audio thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zalmor::dsp
{
// Peak envelope follower with separate attack and release.
struct GateDetector
{
    float sampleRate = 48000.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float envelope = 0.0f;

    void prepare (double newSampleRate) noexcept;
    void setTimes (float attackMs, float releaseMs) noexcept;
};

class PedalGate
{
public:
    float sampleRate = 48000.0f;
    GateDetector detector;
    std::vector<float> gains;
    float gain = 1.0f;
    float target = 1.0f;
    // Set by the processor every chunk.
    float openThreshold = 0.0f;
    float closeThreshold = 0.0f;
    float gainAttackCoef = 0.0f;
    float gainReleaseCoef = 0.0f;
    int holdCounter = 0;
    int holdSamples = 0;
    bool active = false;

    void prepare (double newSampleRate, int maxBlockSize);

    // Open, with nothing measured and no hold running; the coefficients stay.
    void reset() noexcept;

    // Before the board: the gain of each of the first numSamples samples, from the louder of the first
    // two channels. Inactive, the gain glides back to 1.
    void computeGains (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // After the board: every channel times the gains computed for this chunk.
    void applyGains (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept;
};
} // namespace zalmor::dsp
