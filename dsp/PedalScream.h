#pragma once

// Feedback-clipper overdrive: drive sets both the gain of a high-passed branch and the low-pass after it,
// an asymmetric tanh clipper shapes it, and the tone blends a fixed and a swept low-pass. Focus raises the
// split, injects a resonant mid band and adds a mid peak. Runs at four times the host rate.
// prepare and reset: message thread with audio stopped (reset also on the audio thread); updates and
// processing: audio thread.

#include "dsp/OnePole.h"
#include "dsp/PedalBase.h"
#include "dsp/Saturators.h"

namespace zalmor::dsp
{
class PedalScream : public PedalBase
{
public:
    void prepare (double newSampleRate, int newMaxBlockSize);
    void updateParameters (float drive, float tone, float level, float mix, bool focus);
    void reset() override;

    PedalParameterCache<5> parameterCache;
    OnePole highPassSplit[2];
    OnePole gainLowPass[2];
    OnePole toneLowPass[2];
    OnePole toneSweep[2];
    OnePole outputLowPass[2];
    Biquad focusBandPass[2];
    Biquad focusPeak[2];
    AsymAdaaTanh clippers[2];
    DcBlocker clipperDcBlockers[2];
    float gain = 10.0f;
    float tone = 0.5f;
    float focusAmount = 0.0f;
    bool focus = false;

protected:
    void processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels) override;
};
} // namespace zalmor::dsp
