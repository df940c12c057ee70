#pragma once

// The treble booster engaged by the "Boost" switch, in two halves around the neural amplifier: the pre half
// tightens the lows, lifts the upper mids and drives three saturating stages at four times the rate; the
// post half adds a gentle saturation, trims the top, restores some lows and corrects the level. Both follow
// one boost amount that ramps from previousAmount to amount across each block.
// prepare and destruction run on the message thread with audio stopped; everything else on the audio thread.

#include "dsp/Biquad.h"
#include "dsp/DcBlocker.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/Saturators.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace zalmor::dsp
{
// Level curve of the pre half over the boost amount (0..1), as a linear gain.
float boostLevelCurve (float x) noexcept;

class BoostStage
{
public:
    float sampleRate = 48000.0f;
    float oversampledRate = 192000.0f;
    float previousAmount = 0.0f;
    float amount = 0.0f;

    DcBlocker preInputBlocker, preOutputBlocker, postOutputBlocker;
    std::array<DcBlocker, 3> stageBlockers;
    Biquad preHighPass, prePeak, preLowPass;
    std::array<AdaaTanh, 3> stageSaturators;
    std::array<Biquad, 3> stageHighPass, stageLowPass;
    AdaaTanh postSaturator;
    Biquad postHighPass, postLowPass, postLowShelf;
    std::unique_ptr<juce::dsp::Oversampling<float>> preOversampler, postOversampler;
    juce::AudioBuffer<float> workBuffer;
    // The same filters as the two oversamplers, run by the vectorised copy of JUCE's cascade.
    HalfBandOversampler preHalfBand, postHalfBand;
    // In their wide form (dsp/CircuitForms.h, chosen by prepare), the pre half's three oversampled stages run
    // as a pipeline over chunks of pipelineChunk samples: each stage's filters on an earlier chunk than the
    // stage before it, all in one loop. The same samples as the baseline's stage by stage order at any size.
    int pipelineChunk = 128;
    bool wideForm = false;

    void prepare (double newSampleRate, int maxBlockSize);

    // Every filter's coefficients from amount.
    void updateFilters() noexcept;

    // In place. A stage that was never prepared passes the signal unchanged.
    void processPreAmp (float* samples, int numSamples) noexcept;
    void processPostAmp (float* samples, int numSamples) noexcept;

    // Two channels at once, each through its own stage's filters and saturators, with the samples of one
    // call per stage but both channels in the lanes of one vector. Both follow the left stage's amount ramp,
    // and both channels' oversampling runs in the left stage's oversamplers (the right stage's stay unused,
    // so a right stage is only ever run through these).
    static void processPreAmpPair (BoostStage& left, BoostStage& right, float* leftSamples, float* rightSamples,
                                   int numSamples) noexcept;
    static void processPostAmpPair (BoostStage& left, BoostStage& right, float* leftSamples, float* rightSamples,
                                    int numSamples) noexcept;

private:
    // One run of at most the prepared block size over C channels (C stages), with the amount ramping from
    // `from` to `to`.
    template <int C>
    static void preAmpRun (BoostStage* const* stages, float* const* samples, int numSamples, float from, float to) noexcept;
    template <int C>
    static void postAmpRun (BoostStage* const* stages, float* const* samples, int numSamples, float from, float to) noexcept;

    // The checks and the split into runs, then the pre (Pre) or post half on C channels.
    template <int C, bool Pre>
    static void processLanes (BoostStage* const* stages, float* const* samples, int numSamples) noexcept;
    template <int C, typename Run>
    static void inRuns (BoostStage* const* stages, float* const* samples, int numSamples, Run&& run) noexcept;
    bool isPrepared() const noexcept;
};
} // namespace zalmor::dsp
