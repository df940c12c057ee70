/*
 * Turns the control values into filter corners and gains, then runs oversampled blocks through
 * them: a high-passed branch added back onto the input, a low-pass, the clipper, a DC blocker, the
 * tone blend and the output low-pass. prepare comes first because it gives the one-poles their
 * rate, and updateParameters must follow before audio runs because it alone sets the split and
 * tone corners. Filter states live in the members between blocks; processing loads them into local
 * runs and stores them back at the end.
 */
#include "dsp/PedalScream.h"

#include "dsp/PedalFilters.h"
#include "dsp/PedalKernels.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
namespace
{
// The asymmetry clips the two half-waves differently, which leaves an offset that follows the
// signal; clipperDcBlockers take it out right after the clipper.
constexpr float kClipBias = 0.03f;
constexpr float kClipAsym = 0.06f;
} // namespace

void PedalScream::prepare (double newSampleRate, int newMaxBlockSize)
{
    // The 2 means two doublings, so it must agree with the factor 4.0 here and in
    // updateParameters, or every corner shifts.
    PedalBase::prepare (newSampleRate, newMaxBlockSize, 2);
    const float fsOs = static_cast<float> (4.0 * newSampleRate);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The rate goes in before any setCutoff call, which is given only the corner in Hz.
        for (auto* filter : { &highPassSplit[ch], &gainLowPass[ch], &toneLowPass[ch], &toneSweep[ch], &outputLowPass[ch] })
        {
            filter->sampleRate = fsOs;
            filter->state = 0.0f;
        }
        // A starting value that updateParameters replaces from drive; the 6.2 kHz output corner
        // and the focus band-pass are set only here.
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
        // Only the state is cleared, so the coefficients survive a reset.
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
    // Drive 0 gives about 61 kHz, held to 20 kHz; drive 0.5 gives about 10.4 kHz and drive 1 about
    // 5.7 kHz, so more gain means a darker sound.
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

    // Level spans 16 dB, from -12 dB at 0 to +4 dB at 1, before the trims. The divisor offsets
    // drive: about 1.07 at drive 0 and 1.71 at drive 1.
    levelTarget = std::pow (10.0f, 0.8f * L - 0.6f) * (focus ? 0.29188f : 0.31062f) / (1.0f + 0.006f * gain);
    mixTarget = std::clamp (mix, 0.0f, 1.0f);
}

// Stage by stage over the block on local copies of the filters (so the recurrences stay in registers), the
// channels side by side in the lanes of one vector, each clipper's anti-derivatives over the whole block in
// between. Every filter keeps its own arithmetic, its flush on a predicted branch, so every sample is the same.
void PedalScream::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    using namespace pedalkernels;
    runOnChannels (block, numSamples, numChannels, [this] (auto lanes, float* const* data, int n)
    {
        constexpr int C = decltype (lanes)::value;
        using L = Lanes<C>;
        using T = typename L::T;
        const float g = gain, amount = focusAmount, t = tone;
        const bool focusOn = focus;
        {
            OnePoleCopy<C> split (highPassSplit), drive (gainLowPass);
            BiquadRun<C> band (focusBandPass);
            // With Focus off the band-pass is not run and its state is stored back unchanged.
            if (amount > 0.0f)
                L::map (data, n, [&] (T x)
                        {
                            T h = split.highPass (x);
                            h += amount * band.process (x);
                            return drive.lowPass (x + g * h);
                        });
            else
                L::map (data, n, [&] (T x) { return drive.lowPass (x + g * split.highPass (x)); });
            split.storeTo (highPassSplit);
            drive.storeTo (gainLowPass);
            band.storeTo (focusBandPass);
        }

        for (int ch = 0; ch < C; ++ch)
            clippers[ch].process (data[ch], n, kClipBias, kClipAsym);

        DcRun<C> dc (clipperDcBlockers);
        OnePoleCopy<C> fixedTone (toneLowPass), sweep (toneSweep), out (outputLowPass);
        BiquadRun<C> peak (focusPeak);
        const auto tail = [&] (auto&& last)
        {
            const auto shape = [&] (T x)
            {
                const T w = dc.process (x);
                const T a = fixedTone.lowPass (w);
                const T b = sweep.lowPass (w);
                // At t = 0 this is the fixed low-pass a alone; at t = 1 it is 1.25 w - 0.9 b, the
                // full signal with its lows reduced.
                return a + t * ((w - b) * 0.9f + 0.35f * w - a);
            };
            if (focusOn)
                L::map (data, n, [&] (T x) { return last (out.lowPass (peak.process (shape (x)))); });
            else
                L::map (data, n, [&] (T x) { return last (out.lowPass (shape (x))); });
        };
        withOutputStage<C> (outputStageOpen, dcBlockers, levelCurrent, outputStageApplied, tail);
        // These stores must follow withOutputStage, which runs the tail loops; a filter left out
        // would start the next block from an old state and click.
        dc.storeTo (clipperDcBlockers);
        fixedTone.storeTo (toneLowPass);
        sweep.storeTo (toneSweep);
        out.storeTo (outputLowPass);
        peak.storeTo (focusPeak);
    });
}
} // namespace zalmor::dsp
