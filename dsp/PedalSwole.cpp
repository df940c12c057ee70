#include "dsp/PedalSwole.h"

#include "dsp/PedalKernels.h"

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

namespace
{
using namespace pedalkernels;

// The tone stack's section (in double) with its first state's update reordered so the output feeds one
// multiply and one subtraction on the way to the next sample.
template <int C>
struct ToneStackRun
{
    using D = typename Lanes<C>::D;
    D b0, b1, b2, a1, a2, s1, s2;

    static D lanes (const PedalSwole::ToneStackSection (&t)[2], double PedalSwole::ToneStackSection::*m) noexcept
    {
        if constexpr (C == 1)
            return t[0].*m;
        else
            return D { t[0].*m, t[1].*m };
    }

    explicit ToneStackRun (const PedalSwole::ToneStackSection (&t)[2]) noexcept
        : b0 (lanes (t, &PedalSwole::ToneStackSection::b0)), b1 (lanes (t, &PedalSwole::ToneStackSection::b1)),
          b2 (lanes (t, &PedalSwole::ToneStackSection::b2)), a1 (lanes (t, &PedalSwole::ToneStackSection::a1)),
          a2 (lanes (t, &PedalSwole::ToneStackSection::a2)), s1 (lanes (t, &PedalSwole::ToneStackSection::s1)),
          s2 (lanes (t, &PedalSwole::ToneStackSection::s2)) {}
    void storeTo (PedalSwole::ToneStackSection (&t)[2]) const noexcept
    {
        for (int ch = 0; ch < C; ++ch)
        {
            if constexpr (C == 1)
            {
                t[0].s1 = s1;
                t[0].s2 = s2;
            }
            else
            {
                t[ch].s1 = s1[ch];
                t[ch].s2 = s2[ch];
            }
        }
    }

    D process (D x) noexcept
    {
        const D y = b0 * x + s1;
        s1 = (b1 * x + s2) - a1 * y;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// Stage by stage over the block: each run of filters in one loop on local copies of their states, the
// channels side by side, each clipper's anti-derivatives over the whole block in between. `finish` ends the
// last loop (the frame's output stage while it is open, so its recurrence overlaps the circuit's).
template <int C, typename Finish>
void runCircuit (PedalSwole& p, float* const* data, int numSamples, Finish&& finish)
{
    using L = Lanes<C>;
    using T = typename L::T;
    const float stageGain = p.crunch ? 25.0f : 8.0f;
    const float sustain = p.sustainGain;
    {
        OnePoleRun<C> input (p.inputStageHighPass), first (p.firstHighPass);
        if (p.crunch)
        {
            L::map (data, numSamples, [&] (T x) { return 3.0f * (6.0f * input.highPass (x)); });
            for (int ch = 0; ch < C; ++ch)
                p.crunchClippers[ch].process (data[ch], numSamples, 0.0f, 0.0f);
            L::map (data, numSamples, [&] (T x) { return stageGain * first.highPass (sustain * x); });
        }
        else
            L::map (data, numSamples,
                    [&] (T x) { return stageGain * first.highPass (sustain * (6.0f * input.highPass (x))); });
        input.storeTo (p.inputStageHighPass);
        first.storeTo (p.firstHighPass);
    }
    for (int ch = 0; ch < C; ++ch)
        p.firstClippers[ch].process (data[ch], numSamples, 0.0f, 0.04f);
    {
        OnePoleRun<C> firstLow (p.firstLowPass), second (p.secondHighPass);
        DcRun<C> firstDc (p.firstDcBlockers);
        L::map (data, numSamples,
                [&] (T x) { return stageGain * second.highPass (firstDc.process (firstLow.lowPass (x))); });
        firstLow.storeTo (p.firstLowPass);
        second.storeTo (p.secondHighPass);
        firstDc.storeTo (p.firstDcBlockers);
    }
    for (int ch = 0; ch < C; ++ch)
        p.secondClippers[ch].process (data[ch], numSamples, 0.0f, 0.04f);
    OnePoleRun<C> secondLow (p.secondLowPass), out (p.outputLowPass);
    DcRun<C> secondDc (p.secondDcBlockers), outputDc (p.outputDcBlockers);
    ToneStackRun<C> stack (p.toneStack);
    L::map (data, numSamples, [&] (T x)
            {
                const T m = secondDc.process (secondLow.lowPass (x));
                const T y = L::toFloat (stack.process (L::toDouble (m)));
                return finish (out.lowPass (outputDc.process (3.0f * y)));
            });
    secondLow.storeTo (p.secondLowPass);
    out.storeTo (p.outputLowPass);
    secondDc.storeTo (p.secondDcBlockers);
    outputDc.storeTo (p.outputDcBlockers);
    stack.storeTo (p.toneStack);
}
} // namespace

void PedalSwole::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    using namespace pedalkernels;
    runOnChannels (block, numSamples, numChannels, [this] (auto lanes, float* const* data, int n)
    {
        constexpr int C = decltype (lanes)::value;
        withOutputStage<C> (outputStageOpen, dcBlockers, levelCurrent, outputStageApplied,
                            [&] (auto finish) { runCircuit<C> (*this, data, n, finish); });
    });
}
} // namespace zalmor::dsp
