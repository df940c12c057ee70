#pragma once

// The rack's first block: a two-line delay with a gliding fractional time, tone filters and soft saturation in
// the repeats, and a stereo spread that turns the two lines into a ping-pong pair. Always processed; its switch
// only fades it in and out, and once faded out it leaves the audio untouched.
// Threads: prepare and reset with audio stopped; the fields, setTone and process on the audio thread.

#include "dsp/Biquad.h"
#include "dsp/DcBlocker.h"
#include "dsp/Saturators.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zalmor::dsp
{

// Beat lengths of the synced delay times, selected by echoDivisionIndex.
inline constexpr double echoDivisionBeats[21] = { 1.0 / 24.0, 1.0 / 16.0, 1.0 / 12.0, 3.0 / 32.0, 1.0 / 8.0,
                                                  1.0 / 6.0,  3.0 / 16.0, 1.0 / 4.0,  1.0 / 3.0,  3.0 / 8.0,
                                                  1.0 / 2.0,  2.0 / 3.0,  3.0 / 4.0,  1.0,        4.0 / 3.0,
                                                  3.0 / 2.0,  2.0,        8.0 / 3.0,  3.0,        4.0,
                                                  6.0 };

// Index into echoDivisionBeats for a time control value in 0..1.
int echoDivisionIndex (float time);

// The delay in seconds a time control value in 0..1 asks for: synced, the division's beats at the
// tempo (bpm); free, 40 ms to 1.2 s.
double echoDelaySeconds (float time, bool sync, double bpm);

class EchoEffect
{
public:
    void prepare (double newSampleRate);
    // Clears the lines and filters; every smoothed value then starts at its target (startAtTargets).
    void reset();
    // Time, feedback, mix and the on/off fade jump to their targets (the spread to its target with the next
    // chunk's channels), so a new instance or a restored setting does not glide in from an old value.
    void startAtTargets() noexcept;
    void setTone (float tone);
    void process (juce::AudioBuffer<float>& buffer);

    double sampleRate = 48000.0;
    double bpm = 120.0;
    int capacity = 288000;
    std::vector<float> lines[2];
    int writePositions[2] = { 0, 0 };
    Biquad highPasses[2];
    Biquad lowPasses[2];
    AdaaTanh saturators[2];
    DcBlocker dcBlockers[2];
    float delayCoef = 0.0f, delayCurrent = 0.0f;
    float mixCoef = 0.0f, mixCurrent = 0.0f;
    float feedbackCoef = 0.0f, feedbackCurrent = 0.0f;
    float fadeCoef = 0.0f, fadeCurrent = 0.0f;
    float spreadCoef = 0.0f, spreadCurrent = 0.0f;
    float cachedTone = -1.0f;
    float spreadTarget = 0.0f;
    bool spreadInitialised = false;
    bool stereo = false;
    bool pingPong = true;
    bool sync = false;
    float delayTarget = 12000.0f;
    float feedbackTarget = 0.0f;
    float mixTarget = 0.0f;
    bool enabled = false;

private:
    // The interpolation's two taps and fraction for a delay on a line.
    struct Tap
    {
        size_t first, second;
        float frac;
    };
    Tap tapAt (int line, double delaySamples) const;
    float readLine (int line, double delaySamples) const;
};

} // namespace zalmor::dsp
