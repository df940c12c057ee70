#include "dsp/PedalScream.h"

#include "dsp/PedalFilters.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
namespace
{
constexpr float kClipBias = 0.03f;
constexpr float kClipAsym = 0.06f;
} // namespace

void PedalScream::prepare (double newSampleRate, int newMaxBlockSize)
{
    PedalBase::prepare (newSampleRate, newMaxBlockSize, 2);
    const float fsOs = static_cast<float> (4.0 * newSampleRate);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto* filter : { &highPassSplit[ch], &gainLowPass[ch], &toneLowPass[ch], &toneSweep[ch], &outputLowPass[ch] })
        {
            filter->sampleRate = fsOs;
            filter->state = 0.0f;
        }
        gainLowPass[ch].setCutoff (3200.0f);
        outputLowPass[ch].setCutoff (6200.0f);

        setBandPassSection (focusBandPass[ch], fsOs, 1150.0f, 1.8f);
        makePeakBiquad (focusPeak[ch], fsOs, 1150.0f, 1.2f, 0.0f);
        focusBandPass[ch].reset();
        focusPeak[ch].reset();

        clippers[ch].reset();
        clipperDcBlockers[ch].setPole (fsOs);
        clipperDcBlockers[ch].reset();
    }
    reset();
}

void PedalScream::reset()
{
    PedalBase::reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto* filter : { &highPassSplit[ch], &gainLowPass[ch], &toneLowPass[ch], &toneSweep[ch], &outputLowPass[ch] })
            filter->state = 0.0f;
        focusBandPass[ch].reset();
        focusPeak[ch].reset();
        clippers[ch].reset();
        clipperDcBlockers[ch].reset();
    }
}

void PedalScream::updateParameters (float drive, float toneValue, float level, float mix, bool focusOn)
{
    const float args[5] = { drive, toneValue, level, mix, focusOn ? 1.0f : 0.0f };
    if (parameterCache.unchanged (args, resetGeneration))
        return;

    const float d = std::clamp (drive, 0.0f, 1.0f);
    const float t = std::clamp (toneValue, 0.0f, 1.0f);
    const float L = std::clamp (level, 0.0f, 1.0f);
    focus = focusOn;
    const float fsOs = static_cast<float> (4.0 * sampleRate);

    focusAmount = focus ? 2.2f : 0.0f;
    // The feedback clipper's gain and corner from its parts: gain = 1 + (51 kOhm + 500 kOhm * drive) / 4.7 kOhm,
    // F = 1 / (2 pi * 51 pF * (51 kOhm + 500 kOhm * drive)).
    gain = 11.851064f + 106.38298f * d;
    const float F = 1.9607843e10f / (3141592.8f * d + 320442.47f);
    const float gainCorner = F < 2000.0f ? 2000.0f : std::min (F, 20000.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        highPassSplit[ch].setCutoff (focus ? 900.0f : 720.0f);
        makePeakBiquad (focusPeak[ch], fsOs, 1150.0f, 1.2f, focus ? 3.5f : 0.0f);
        gainLowPass[ch].setCutoff (gainCorner);
        toneLowPass[ch].setCutoff (723.0f);
        toneSweep[ch].setCutoff (std::max (700.0f + 2500.0f * t, 5.0f));
    }
    tone = t;

    levelTarget = std::pow (10.0f, 0.8f * L - 0.6f) * (focus ? 0.29188f : 0.31062f) / (1.0f + 0.006f * gain);
    mixTarget = std::clamp (mix, 0.0f, 1.0f);
}

// Stage by stage over the block: each run of filters in one loop on local copies of their states (so the
// recurrences stay in registers), each clipper's anti-derivatives over the whole block in between. Every
// sample gets the same arithmetic as in one fused loop.
void PedalScream::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    const float g = gain, amount = focusAmount, t = tone;
    const bool focusOn = focus;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* data = block.getChannelPointer (static_cast<size_t> (ch));
        OnePole split = highPassSplit[ch], drive = gainLowPass[ch];
        Biquad band = focusBandPass[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];
            float h = x - split.processLowPass (x);
            if (amount > 0.0f)
                h += amount * band.process (x);
            data[i] = drive.processLowPass (x + g * h);
        }
        highPassSplit[ch] = split;
        gainLowPass[ch] = drive;
        focusBandPass[ch] = band;

        clippers[ch].process (data, numSamples, kClipBias, kClipAsym);

        DcBlocker dc = clipperDcBlockers[ch];
        OnePole fixedTone = toneLowPass[ch], sweep = toneSweep[ch], out = outputLowPass[ch];
        Biquad peak = focusPeak[ch];
        const auto tail = [&] (auto& last)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float w = dc.process (data[i]);
                const float a = fixedTone.processLowPass (w);
                const float b = sweep.processLowPass (w);
                float o = a + t * ((w - b) * 0.9f + 0.35f * w - a);
                if (focusOn)
                    o = peak.process (o);
                data[i] = last (out.processLowPass (o));
            }
        };
        if (outputStageOpen)
        {
            auto stage = outputStage (ch);
            tail (stage);
            keepOutputStage (ch, stage);
        }
        else
        {
            auto unchanged = [] (float v) { return v; };
            tail (unchanged);
        }
        clipperDcBlockers[ch] = dc;
        toneLowPass[ch] = fixedTone;
        toneSweep[ch] = sweep;
        outputLowPass[ch] = out;
        focusPeak[ch] = peak;
    }
}
} // namespace zalmor::dsp
