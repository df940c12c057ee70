#include "dsp/PedalSwole.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
void PedalSwole::prepare (double newSampleRate, int newMaxBlockSize)
{
    PedalBase::prepare (newSampleRate, newMaxBlockSize, 3);
    oversampledRate = 8.0 * newSampleRate;
    const auto fs = static_cast<float> (oversampledRate);

    const std::pair<OnePole*, float> corners[] = {
        { inputStageHighPass, 30.0f }, { firstHighPass, 35.0f }, { secondHighPass, 35.0f },
        { firstLowPass, 5200.0f }, { secondLowPass, 5200.0f }, { outputLowPass, 9000.0f },
    };
    for (const auto& [filters, corner] : corners)
        for (int ch = 0; ch < 2; ++ch)
        {
            filters[ch].sampleRate = fs;
            filters[ch].state = 0.0f;
            filters[ch].setCutoff (corner);
        }
    for (int ch = 0; ch < 2; ++ch)
        for (auto* blocker : { &firstDcBlockers[ch], &secondDcBlockers[ch], &outputDcBlockers[ch] })
        {
            blocker->setPole (fs);
            blocker->reset();
        }

    // The tone stack's coefficients belong to the old rate; the next update recomputes them.
    cachedFilter = cachedScoop = -1.0f;
    reset();
}

void PedalSwole::reset()
{
    PedalBase::reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto* filter : { &inputStageHighPass[ch], &firstHighPass[ch], &secondHighPass[ch],
                              &firstLowPass[ch], &secondLowPass[ch], &outputLowPass[ch] })
            filter->state = 0.0f;
        for (auto* clipper : { &crunchClippers[ch], &firstClippers[ch], &secondClippers[ch] })
            clipper->reset();
        for (auto* blocker : { &firstDcBlockers[ch], &secondDcBlockers[ch], &outputDcBlockers[ch] })
            blocker->reset();
        toneStack[ch].s1 = toneStack[ch].s2 = 0.0;
    }
}

void PedalSwole::updateParameters (float loudness, float filter, float sustain, float mix, bool crunchOn, bool scoop)
{
    const float args[6] = { loudness, filter, sustain, mix, crunchOn ? 1.0f : 0.0f, scoop ? 1.0f : 0.0f };
    if (parameterCache.unchanged (args, resetGeneration))
        return;

    crunch = crunchOn;
    sustainGain = std::pow (10.0f, 2.2f * std::clamp (sustain, 0.0f, 1.0f) - 2.2f);

    const float f = std::clamp (filter, 0.0f, 1.0f);
    const float s = scoop ? 1.0f : 0.0f;
    if (f != cachedFilter || s != cachedScoop)
    {
        cachedFilter = f;
        cachedScoop = s;
        updateToneStack (f, scoop);
    }

    static constexpr float levelTrims[4] = { 0.13735f, 0.31953f, 0.11224f, 0.2278f };
    levelTarget = std::pow (10.0f, 0.8f * std::clamp (loudness, 0.0f, 1.0f) - 0.6f)
                  * levelTrims[(crunch ? 2 : 0) + (scoop ? 1 : 0)];
    mixTarget = std::clamp (mix, 0.0f, 1.0f);
}

void PedalSwole::updateToneStack (float filter, bool scoop)
{
    // The passive stack solved for its transfer function, with the component values in ohms and farads
    // multiplied out: G is the 56 kOhm path that Scoop removes, Ra and Rb the legs of the 100 kOhm Filter
    // potentiometer (at least 100 Ohm each); 8.58e13 = 39 kOhm * 22 kOhm * 100 kOhm, 3.9e9 = 39 kOhm * 100 kOhm,
    // 2.2e9 = 22 kOhm * 100 kOhm. Every product is formed in double (the large ones would overflow as
    // integers).
    const double f = static_cast<double> (filter);
    const double G = scoop ? 0.0 : 1.0 / 56000.0;
    const double Ra = std::max (100000.0 * f, 100.0);
    const double Rb = std::max (100000.0 * (1.0 - f), 100.0);
    const double P = G * (0.001833 + 0.0000726);
    const double Q = 2.8314 * G;
    const double R = 22000.0 * 0.001833 * G;

    const double N2 = 0.01330758 * Ra * (G * Rb + 1.0);
    const double N1 = 100000.0 * ((P * Ra + Q) * Rb + R * Ra) + 7.26 * (Ra + Rb) + 283140.0;
    const double N0 = 100000.0 * (((Ra + 39000.0) * G + 1.0) * Rb + 22000.0 * G * Ra) + 8.58e13 * G + 2.2e9;
    const double D2 = (0.01330758 * G * Ra + 0.01330758) * Rb + 0.01330758 * Ra + 1.330758e-7 * Ra * Rb;
    const double D1 = ((100000.0 * P + 0.001833 + 0.0000726) * Ra + 193.3914 + 100000.0 * Q) * Rb
                      + (100000.0 * R + 230.886) * Ra + 4315740.0;
    const double D0 = (100000.0 * G * Ra + 3.9e9 * G + 139000.0) * Rb + 8.58e13 * G
                      + (22000.0 * 100000.0 * G + 122000.0) * Ra + Ra * Rb + 6.958e9;

    const double K = 2.0 * oversampledRate;
    const double K2 = K * K;
    const double a0 = D0 + D1 * K + D2 * K2;
    for (auto& section : toneStack)
    {
        section.b0 = (N0 + N1 * K + N2 * K2) / a0;
        section.b1 = (2.0 * N0 - 2.0 * N2 * K2) / a0;
        section.b2 = (N0 - N1 * K + N2 * K2) / a0;
        section.a1 = (2.0 * D0 - 2.0 * D2 * K2) / a0;
        section.a2 = (D0 - D1 * K + D2 * K2) / a0;
    }
}

// Stage by stage over the block: each run of filters in one loop on local copies of their states (so the
// recurrences stay in registers), each clipper's anti-derivatives over the whole block in between. Every
// sample gets the same arithmetic as in one fused loop.
void PedalSwole::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    const float stageGain = crunch ? 25.0f : 8.0f;
    const float sustain = sustainGain;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* data = block.getChannelPointer (static_cast<size_t> (ch));
        OnePole input = inputStageHighPass[ch], first = firstHighPass[ch];
        if (crunch)
        {
            for (int i = 0; i < numSamples; ++i)
                data[i] = 3.0f * (6.0f * input.processHighPass (data[i]));
            crunchClippers[ch].process (data, numSamples, 0.0f, 0.0f);
            for (int i = 0; i < numSamples; ++i)
                data[i] = stageGain * first.processHighPass (sustain * data[i]);
        }
        else
            for (int i = 0; i < numSamples; ++i)
                data[i] = stageGain * first.processHighPass (sustain * (6.0f * input.processHighPass (data[i])));
        inputStageHighPass[ch] = input;
        firstHighPass[ch] = first;

        firstClippers[ch].process (data, numSamples, 0.0f, 0.04f);

        OnePole firstLow = firstLowPass[ch], second = secondHighPass[ch];
        DcBlocker firstDc = firstDcBlockers[ch];
        for (int i = 0; i < numSamples; ++i)
            data[i] = stageGain * second.processHighPass (firstDc.process (firstLow.processLowPass (data[i])));
        firstLowPass[ch] = firstLow;
        secondHighPass[ch] = second;
        firstDcBlockers[ch] = firstDc;

        secondClippers[ch].process (data, numSamples, 0.0f, 0.04f);

        OnePole secondLow = secondLowPass[ch], out = outputLowPass[ch];
        DcBlocker secondDc = secondDcBlockers[ch], outputDc = outputDcBlockers[ch];
        ToneStackSection stack = toneStack[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = secondDc.process (secondLow.processLowPass (data[i]));
            const auto y = static_cast<float> (stack.process (static_cast<double> (m)));
            data[i] = out.processLowPass (outputDc.process (3.0f * y));
        }
        secondLowPass[ch] = secondLow;
        outputLowPass[ch] = out;
        secondDcBlockers[ch] = secondDc;
        outputDcBlockers[ch] = outputDc;
        toneStack[ch] = stack;
    }
}
} // namespace zalmor::dsp
