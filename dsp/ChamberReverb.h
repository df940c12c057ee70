#pragma once

// The rack's second block: a stereo feedback-delay-network reverb with four types ("Room", "Plate", "Hall",
// "Spring") and an optional shimmer voice that feeds an octave-up, saturated copy of the reverb back into its
// input. Adds the wet signal to the buffer in place; its switch only fades it, and once faded out it stops
// running and leaves the audio untouched, keeping its tail for the next switch-on.
// Threads: prepare and reset with audio stopped; the fields, setters and process on the audio thread.

#include "dsp/Biquad.h"
#include "dsp/ChamberKernels.h"
#include "dsp/DcBlocker.h"
#include "dsp/OnePole.h"
#include "dsp/ShimmerShifter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zalmor::dsp
{

class ChamberReverb
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    void prepare (double newSampleRate, int newMaxBlockSize);
    // Clears every signal state; every smoothed value then starts at its target (startAtTargets).
    void reset();
    // Blend, shimmer amount and the on/off fade jump to their targets (the width to its target with the next
    // chunk's channels), so a new instance or a restored setting does not glide in from an old value.
    void startAtTargets() noexcept;
    void process (juce::AudioBuffer<float>& buffer);
    void setType (int newType);
    void setTone (float tone);
    void updateDecay();
    void resetShimmerPath();

    double sampleRate = 48000.0;
    int maxBlockSize = 512;
    // The eight lines side by side, one frame of numLines samples per position, so that the network writes
    // a frame with two vector stores; every line has the same capacity and write position.
    std::vector<float> lineFrames;
    int lineCapacity = 0;
    int lineWrite = 0;
    int lineDelay[numLines] = {};
    float lineGain[numLines] = {};
    float lineDamp[numLines] = {};
    float lineDampState[numLines] = {};
    std::vector<float> diffusers[numDiffusers];
    int diffuserCapacity[numDiffusers] = {};
    int diffuserWrite[numDiffusers] = {};
    int diffuserDelay[numDiffusers] = {};
    std::vector<float> preDelayLine;
    int preDelayWrite = 0;
    Biquad inputHighPass;
    Biquad toneLowPass[2];
    Biquad shimmerHighPass;
    Biquad shimmerLowPass;
    OnePole outputSmoothing[2];
    DcBlocker outputDcBlock[2];
    ShimmerShifter shimmer;
    float shimmerFeedback = 0.18f;
    float shimmerDelaySeconds = 0.2f;
    std::vector<float> shimmerWork;
    std::vector<float> shimmerFifo;
    int shimmerFifoCapacity = 0;
    int shimmerFifoRead = 0, shimmerFifoWrite = 0, shimmerFifoFill = 0;
    double lfoPhase = 0.0;
    bool shimmerPathActive = false;
    float blendCoef = 0.0f, blendCurrent = 0.0f;
    float widthCoef = 0.0f, widthCurrent = 0.0f;
    float shimmerCoef = 0.0f, shimmerCurrent = 0.0f;
    float fadeCoef = 0.0f, fadeCurrent = 0.0f;
    float widthTarget = 0.0f, shimmerTarget = 0.0f, blendTarget = 0.0f;
    bool widthInitialised = false;
    float decaySeconds = 2.0f;
    float decayScale = 1.0f;
    float sizeScale = 1.0f;
    float preDelayMs = 10.0f;
    float dampRatio = 7.7f;
    float wetGain = 0.35f;
    float cachedTone = -1.0f;
    int type = 1;
    bool enabled = false;

private:
    void (*saturate) (float*, int) noexcept = chamber_kernels::tanhBaseline;

    // The line's output at the sample whose write position is writePosition, the delay moved by modulation.
    float readLine (int line, int writePosition, float modulation) const;
    // The lines' outputs for the next m samples (m at most the distance no write can reach within them).
    void readLines (float (*reads)[numLines], int m, double lfoStep, float depth);
    void finishShimmerBlock (int numSamples);
};

} // namespace zalmor::dsp
