#pragma once

// High-gain distortion: ten biquad stages around two cascaded asymmetric tanh clippers. The normal
// voicing puts a soft dead zone between the clippers and a Low/High EQ of narrow peaks after them; Crush
// drives harder, compresses the second clipper with a fast envelope and shapes the result with six
// stages. Runs at four times the host rate.
// prepare and reset: message thread with audio stopped (reset also on the audio thread); updates and
// processing: audio thread.

#include "dsp/PedalBase.h"
#include "dsp/PedalGate.h"
#include "dsp/Saturators.h"

namespace zalmor::dsp
{
class PedalChaos : public PedalBase
{
public:
    static constexpr int numStages = 10;

    void prepare (double newSampleRate, int newMaxBlockSize);
    void updateParameters (float nuke, float low, float high, float level, float mix, bool crush);
    void reset() override;

    PedalParameterCache<6> parameterCache;
    AsymAdaaTanh firstClippers[2];
    AsymAdaaTanh secondClippers[2];
    Biquad filters[numStages][2];
    DcBlocker firstDcBlockers[2];
    DcBlocker secondDcBlockers[2];
    GateDetector envelopes[2];
    float gain = 20.0f;
    bool crush = false;
    // The circuit's wide form (dsp/CircuitForms.h), chosen by prepare: the same samples as the baseline's.
    bool wideForm = false;

protected:
    void processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels) override;
};
} // namespace zalmor::dsp
