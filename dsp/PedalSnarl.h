#pragma once

// Distortion with two voicings: a feedback-clipper distortion with a strongly asymmetric clipper, and
// (Orange) a hard-clipping fuzz with a fixed mid cut and opposing shelves on the tone control. Runs at
// eight times the host rate. prepare and reset: message thread with audio stopped (reset also on the
// audio thread); updates and processing: audio thread.

#include "dsp/OnePole.h"
#include "dsp/PedalBase.h"
#include "dsp/Saturators.h"

namespace zalmor::dsp
{
class PedalSnarl : public PedalBase
{
public:
    void prepare (double newSampleRate, int newMaxBlockSize);
    void updateParameters (float dist, float tone, float level, float mix, bool orange);
    void reset() override;

    PedalParameterCache<5> parameterCache;
    OnePole highPassSplit[2];
    OnePole gainLowPass[2];
    OnePole toneLowPass[2];
    OnePole toneSweep[2];
    AsymAdaaTanh clippers[2];
    AdaaHardClip hardClippers[2];
    Biquad midCut[2];
    Biquad lowShelf[2];
    Biquad highShelf[2];
    Biquad outputLowPass[2];
    DcBlocker clipperDcBlockers[2];
    DcBlocker postDcBlockers[2];
    float gain = 20.0f;
    float toneBlend = 0.5f;
    bool orange = false;
    // The circuit's wide form (dsp/CircuitForms.h), chosen by prepare: the same samples as the baseline's.
    bool wideForm = false;

protected:
    void processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels) override;
};
} // namespace zalmor::dsp
