#pragma once

// Hard-clipping fuzz with a fixed output level. Burn blends a rectified, band-passed copy in before the
// clipper; Square skips the input shelf, biases the clipper and hands the tone from a swept low-pass to a
// pair of shelves. Runs at eight times the host rate.
// prepare and reset: message thread with audio stopped (reset also on the audio thread); updates and
// processing: audio thread.

#include "dsp/OnePole.h"
#include "dsp/PedalBase.h"
#include "dsp/Saturators.h"

namespace zalmor::dsp
{
class PedalHyper : public PedalBase
{
public:
    void prepare (double newSampleRate, int newMaxBlockSize);
    void updateParameters (float fuzz, float tone, float burn, float mix, bool square);
    void reset() override;

    PedalParameterCache<5> parameterCache;
    Biquad burnBandPass[2];
    DcBlocker burnDcBlockers[2];
    Biquad inputShelf[2];
    AdaaHardClip hardClippers[2];
    Biquad lowShelf[2];
    Biquad highShelf[2];
    OnePole outputLowPass[2];
    DcBlocker inputDcBlockers[2];
    DcBlocker clipDcBlockers[2];
    float gain = 20.0f;
    float squareGain = 40.0f;
    float bias = 0.05f;
    float burn = 0.0f;
    bool square = false;
    // The circuit's wide form (dsp/CircuitForms.h), chosen by prepare: the same samples as the baseline's.
    bool wideForm = false;

protected:
    void processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels) override;
};
} // namespace zalmor::dsp
