#pragma once

// Overdrive with a wide drive range, a fixed 5.5 kHz roll-off, a 100 Hz bass peak, a high-shelf tone
// and a Push switch adding low-mid body (a 540 Hz shelf switched at once, an 850 Hz peak faded over
// 5 ms). Always at full mix; runs at four times the host rate.
// prepare and reset: message thread with audio stopped (reset also on the audio thread); updates and
// processing: audio thread.

#include "dsp/OnePole.h"
#include "dsp/PedalBase.h"
#include "dsp/Saturators.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zalmor::dsp
{
class PedalOdx : public PedalBase
{
public:
    void prepare (double newSampleRate, int newMaxBlockSize);
    void updateParameters (float drive, float tone, float level, float bass, bool push);
    void reset() override;

    PedalParameterCache<5> parameterCache;
    OnePole highPassSplit[2];
    OnePole gainLowPass[2];
    OnePole outputLowPass[2];
    AsymAdaaTanh clippers[2];
    DcBlocker clipperDcBlockers[2];
    Biquad bassPeak[2];
    Biquad toneShelf[2];
    Biquad pushShelf[2];
    Biquad midPeak[2];
    Biquad finalLowPass[2];
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> pushRamps[2];
    bool rampInitialised = false;
    float gain = 20.0f;

protected:
    void processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels) override;
};
} // namespace zalmor::dsp
