#include "dsp/PedalOdx.h"

#include "dsp/PedalFilters.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
void PedalOdx::prepare (double newSampleRate, int newMaxBlockSize)
{
    PedalBase::prepare (newSampleRate, newMaxBlockSize, 2);
    const double fsOs = 4.0 * newSampleRate;
    const auto fs = static_cast<float> (fsOs);

    for (int ch = 0; ch < 2; ++ch)
    {
        pushRamps[ch].reset (static_cast<int> (std::floor (fsOs * 0.005)));
        for (auto* filter : { &highPassSplit[ch], &gainLowPass[ch], &outputLowPass[ch] })
        {
            filter->sampleRate = fs;
            filter->state = 0.0f;
        }
        highPassSplit[ch].setCutoff (720.0f);
        outputLowPass[ch].setCutoff (5500.0f);
        makePeakBiquad (midPeak[ch], fs, 850.0f, 0.7f, 3.0f);
        makeLowPassBiquad (finalLowPass[ch], fs, 9000.0f, 0.707f);
        clipperDcBlockers[ch].setPole (fs);
    }
    reset();
}

void PedalOdx::reset()
{
    PedalBase::reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto* filter : { &highPassSplit[ch], &gainLowPass[ch], &outputLowPass[ch] })
            filter->state = 0.0f;
        for (auto* section : { &bassPeak[ch], &toneShelf[ch], &pushShelf[ch], &midPeak[ch], &finalLowPass[ch] })
            section->reset();
        clippers[ch].reset();
        clipperDcBlockers[ch].reset();
        pushRamps[ch].setCurrentAndTargetValue (0.0f);
    }
    rampInitialised = false;
}

void PedalOdx::updateParameters (float drive, float tone, float level, float bass, bool push)
{
    const float args[5] = { drive, tone, level, bass, push ? 1.0f : 0.0f };
    if (parameterCache.unchanged (args, resetGeneration))
        return;

    const float fs = static_cast<float> (4.0 * sampleRate);
    const float g = std::pow (std::clamp (drive, 0.0f, 1.0f), 1.7f);
    // From the feedback network: gain = 1 + (10 kOhm + 1 MOhm * g) / 4.7 kOhm,
    // F = 1 / (2 pi * 51 pF * (10 kOhm + 1 MOhm * g)).
    gain = 3.1276596f + 212.76596f * g;
    const float F = 1.9607843e10f / (6283185.5f * g + 62831.855f);
    const float gainCorner = F < 2000.0f ? 2000.0f : std::min (F, 20000.0f);
    const float p = push ? 1.0f : 0.0f;

    for (int ch = 0; ch < 2; ++ch)
    {
        gainLowPass[ch].setCutoff (gainCorner);
        // Gains as 40 log10 A: A = 10^(0.4 tone - 0.2), 10^(1.2 bass - 0.6) and 1.4125376 (+6 dB).
        setHighShelfSection (toneShelf[ch], fs, 2700.0f, 16.0f * std::clamp (tone, 0.0f, 1.0f) - 8.0f, 0.7f);
        makePeakBiquad (bassPeak[ch], fs, 100.0f, 0.9f, 48.0f * std::clamp (bass, 0.0f, 1.0f) - 24.0f);
        makeLowShelfBiquad (pushShelf[ch], fs, 540.0f, push ? 6.0f : 0.0f, 0.8f);
        if (rampInitialised)
            pushRamps[ch].setTargetValue (p);
        else
            pushRamps[ch].setCurrentAndTargetValue (p);
    }
    rampInitialised = true;

    mixTarget = 1.0f;
    levelTarget = std::pow (10.0f, 0.8f * std::clamp (level, 0.0f, 1.0f) - 0.6f)
                  * (push ? 0.2039563f : 0.17358f) / (1.0f + 0.0093f * gain);
}

// Stage by stage over the block: each run of filters in one loop on local copies of their states (so the
// recurrences stay in registers), each clipper's anti-derivatives over the whole block in between. Every
// sample gets the same arithmetic as in one fused loop.
void PedalOdx::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    const float g = gain;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* data = block.getChannelPointer (static_cast<size_t> (ch));
        OnePole split = highPassSplit[ch], drive = gainLowPass[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];
            data[i] = drive.processLowPass (x + g * (x - split.processLowPass (x)));
        }
        highPassSplit[ch] = split;
        gainLowPass[ch] = drive;

        clippers[ch].process (data, numSamples, 0.0f, -0.392f);

        OnePole out = outputLowPass[ch];
        DcBlocker dc = clipperDcBlockers[ch];
        Biquad bass = bassPeak[ch], toneSection = toneShelf[ch], pushSection = pushShelf[ch], mid = midPeak[ch],
               last = finalLowPass[ch];
        auto& ramp = pushRamps[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = out.processLowPass (dc.process (data[i]));
            const float h = pushSection.process (toneSection.process (bass.process (v)));
            float m = mid.process (h);
            const float p = ramp.getNextValue();
            m = h + p * (m - h);
            data[i] = last.process (m);
        }
        outputLowPass[ch] = out;
        clipperDcBlockers[ch] = dc;
        bassPeak[ch] = bass;
        toneShelf[ch] = toneSection;
        pushShelf[ch] = pushSection;
        midPeak[ch] = mid;
        finalLowPass[ch] = last;
    }
}
} // namespace zalmor::dsp
