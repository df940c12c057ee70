#pragma once

// The rack's third block: a ten-band graphic equaliser (peaks of Q 1.4, +-12 dB) whose output is rescaled so
// the weighted loudness stays about the same whatever the bands do. Its switch only fades it; once faded out
// it leaves the audio untouched.
// Threads: prepare and reset with audio stopped; band updates, the compensation and process on the audio thread.

#include "dsp/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zalmor::dsp
{

class ContourEq
{
public:
    static constexpr int numBands = 10;
    static constexpr float bandQ = 1.4f;
    static constexpr float bandFrequencies[numBands] = { 31.25f, 62.5f,   125.0f,  250.0f,  500.0f,
                                                         1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f };

    void prepare (double newSampleRate);
    // Clears the band states; the on/off fade then starts at its target.
    void reset();
    // The on/off fade jumps to its target (the bands never glide: they are set as they are given).
    void startAtTargets() noexcept { fadeCurrent = enabled ? 1.0f : 0.0f; }
    void process (juce::AudioBuffer<float>& buffer);

    // Recomputes compensationGain from the active bands of channel 0 and the chosen weight table.
    void updateLoudnessCompensation();

    // Sets one band (clamped to +-12 dB) when it moved by at least 0.01 dB: redesigns its peak at the band's
    // centre frequency on both channels, marks it active above 0.05 dB and recomputes the compensation.
    void setBandGain (int band, float newGainDb);

    double sampleRate = 48000.0;
    Biquad bands[2][numBands];
    float gainDb[numBands] = {};
    bool active[numBands] = {};
    float compensationGain = 1.0f;
    float fadeCoef = 0.0f, fadeCurrent = 0.0f;
    bool irWeighting = true;
    bool enabled = false;
};

} // namespace zalmor::dsp
