#pragma once

// Two-stage transistor-style fuzz with a passive tone stack computed from its component values. Sustain
// sets the input gain, Filter turns the tone-stack potentiometer, Crunch adds a clipping input stage and
// raises both stage gains, Scoop removes the stack's 56 kOhm path. Runs at eight times the host rate; the
// tone stack runs in double precision.
// prepare and reset: message thread with audio stopped (reset also on the audio thread); updates and
// processing: audio thread.

#include "dsp/OnePole.h"
#include "dsp/PedalBase.h"
#include "dsp/Saturators.h"

namespace zalmor::dsp
{
class PedalSwole : public PedalBase
{
public:
    // Transposed direct form II in double, without the 1e-20 flush of the float sections: a double state
    // takes very long to decay into the denormal range, and the processor runs with denormals flushed.
    struct ToneStackSection
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    void prepare (double newSampleRate, int newMaxBlockSize);
    void updateParameters (float loudness, float filter, float sustain, float mix, bool crunch, bool scoop);
    void updateToneStack (float filter, bool scoop);
    void reset() override;

    PedalParameterCache<6> parameterCache;
    OnePole inputStageHighPass[2];
    OnePole firstHighPass[2];
    OnePole secondHighPass[2];
    OnePole firstLowPass[2];
    OnePole secondLowPass[2];
    OnePole outputLowPass[2];
    AsymAdaaTanh crunchClippers[2];
    AsymAdaaTanh firstClippers[2];
    AsymAdaaTanh secondClippers[2];
    DcBlocker firstDcBlockers[2];
    DcBlocker secondDcBlockers[2];
    DcBlocker outputDcBlockers[2];
    ToneStackSection toneStack[2];
    double oversampledRate = 384000.0;
    float sustainGain = 0.1f;
    float cachedFilter = -1.0f;
    float cachedScoop = -1.0f;
    bool crunch = false;
    // The circuit's wide form (dsp/CircuitForms.h), chosen by prepare: the same samples as the baseline's.
    bool wideForm = false;

protected:
    void processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels) override;
};
} // namespace zalmor::dsp
