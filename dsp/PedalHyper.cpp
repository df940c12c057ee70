/*
 * Runs a fuzz circuit at eight times the host rate, on one channel or on two side by side.
 * updateParameters turns the controls into gains, a bias, filter coefficients and level and mix
 * targets, which the audio path reads as fixed values for a whole block. processOversampled picks
 * the lane count and the final output step, and runCircuit then works in three passes: filters and
 * drive, the hard clipper, and the tone filters. Filter states live in the members between blocks
 * and in local copies during one, so each copy has to be stored back. prepare comes first, because
 * the coefficients depend on the sample rate.
 */
#include "dsp/PedalHyper.h"

#include "dsp/CircuitForms.h"
#include "dsp/CircuitRuns.h"
#include "dsp/PedalFilters.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
void PedalHyper::prepare (double newSampleRate, int newMaxBlockSize)
{
    // The 3 is the power of two behind the factor 8 in fsOs (2^3 = 8). updateParameters repeats
    // that factor, so all three have to change together.
    PedalBase::prepare (newSampleRate, newMaxBlockSize, 3);
    wideForm = circuit_forms::chooseWideForm();
    const float fsOs = static_cast<float> (8.0 * newSampleRate);

    for (int ch = 0; ch < 2; ++ch)
    {
        // This band-pass is tuned here only, as no control moves it; the shelves get their
        // coefficients in updateParameters.
        setBandPassSection (burnBandPass[ch], fsOs, 1700.0f, 0.55f);
        for (auto* blocker : { &burnDcBlockers[ch], &inputDcBlockers[ch], &clipDcBlockers[ch] })
            blocker->setPole (fsOs);
        outputLowPass[ch].sampleRate = fsOs;
        outputLowPass[ch].setCutoff (7000.0f);
    }
    reset();
}

void PedalHyper::reset()
{
    PedalBase::reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto* section : { &burnBandPass[ch], &inputShelf[ch], &lowShelf[ch], &highShelf[ch] })
            section->reset();
        hardClippers[ch].reset();
        // Only the filter's memory is cleared, so the cutoff set earlier stays in force.
        outputLowPass[ch].state = 0.0f;
        for (auto* blocker : { &burnDcBlockers[ch], &inputDcBlockers[ch], &clipDcBlockers[ch] })
            blocker->reset();
    }
}

void PedalHyper::updateParameters (float fuzz, float toneValue, float burnValue, float mix, bool squareOn)
{
    // The switch goes in as 1 or 0 so that toggling Square alone also counts as a change.
    const float args[5] = { fuzz, toneValue, burnValue, mix, squareOn ? 1.0f : 0.0f };
    if (parameterCache.unchanged (args, resetGeneration))
        return;

    const float f = std::clamp (fuzz, 0.0f, 1.0f);
    const float h = std::clamp (toneValue, 0.0f, 1.0f);
    square = squareOn;
    burn = 0.75f * std::clamp (burnValue, 0.0f, 1.0f);

    // Both drives rise slowly at first: fuzz 0, 0.5 and 1 give a gain of 4, about 90 and 400, and
    // a squareGain of 8, about 67 and 228.
    gain = 4.0f + 396.0f * std::pow (f, 2.2f);
    squareGain = 8.0f + 220.0f * std::pow (f, 1.9f);
    // The factor is 1 / 0.85, so m reaches 1 at fuzz 0.85 and the bias stays put above that. The
    // bias falls smoothly from 0.16 at m = 0 through 0.085 at m = 0.5 to 0.01 at m = 1.
    const float m = std::clamp (1.1764705f * f, 0.0f, 1.0f);
    bias = 0.16f - (0.45f - 0.3f * m) * m * m;

    const float fsOs = static_cast<float> (8.0 * sampleRate);
    // Shelf gains as 40 log10 A: A = 10^(0.6 h - 0.4), 10^(0.075 - 0.15 h) and 10^(-0.25).
    const float highShelfDb = square ? 24.0f * h - 16.0f : 0.0f;
    // With Square on, tone tilts the two shelves against each other: from 0 to 1 the low shelf
    // goes from +3 to -3 dB while the high shelf goes from -16 to +8 dB.
    const float lowShelfDb = square ? 3.0f - 6.0f * h : 0.0f;
    const float inputShelfDb = square ? 0.0f : -10.0f;
    // The sweep is exponential around 2366 Hz at tone 0.5, 3.86 octaves each way: about 163 Hz at
    // 0 and 34 kHz at 1. Square pins the corner at 8500 Hz.
    const float toneCorner = square ? 8500.0f : std::max (2366.0f * std::exp2 ((h - 0.5f) * 7.72f), 5.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        setHighShelfSection (highShelf[ch], fsOs, 1600.0f, highShelfDb, 0.7f);
        makeLowShelfBiquad (lowShelf[ch], fsOs, 300.0f, lowShelfDb, 0.7f);
        outputLowPass[ch].setCutoff (toneCorner);
        makeLowShelfBiquad (inputShelf[ch], fsOs, 280.0f, inputShelfDb, 0.6f);
    }

    // The level depends on the mode alone, not on fuzz.
    levelTarget = square ? 0.1648437f : 0.15333712f;
    mixTarget = std::clamp (mix, 0.0f, 1.0f);
}

namespace
{
using namespace circuits;

// Samples per chunk of the pipelined loops.
constexpr int kChunk = 64;

// On local copies of the filters, the channels side by side: the loops before and after the clipper, which
// takes the samples in between, pipelined over the block; `frameFinish` ends the last loop.
template <int C, typename Finish>
[[gnu::flatten]] void runCircuit (PedalHyper& p, float* const* data, int numSamples, Finish& frameFinish)
{
    // Worked on as a local copy and assigned back at the end; without that, any state it gathers
    // over the block would be lost to the caller.
    Finish finish = frameFinish;
    using T = typename Lanes<C>::T;
    const float burnAmount = p.burn, driveGain = p.gain, squareDrive = p.squareGain, squareBias = p.bias;
    Dc<C> burnDc (p.burnDcBlockers), inputDc (p.inputDcBlockers), clipDc (p.clipDcBlockers);
    Section<C> burnBand (p.burnBandPass), shelf (p.inputShelf);
    Pole<C> out (p.outputLowPass);
    // The rectified, band-passed copy blended in before the clipper.
    const auto blendBurn = [&] (T v)
    {
        // A rectifier with a rounded corner: 2.25e-4 is 0.015 squared, so silence gives exactly
        // the 0.015 that is subtracted again. An input of 0.02 gives 2 * (0.025 - 0.015) = 0.02,
        // and large inputs approach 2|v| - 0.03. Rectifying adds an offset, which burnDc takes out
        // before the band-pass.
        T r = 2.0f * (pedalkernels::sqrtOf (v * v + 2.25e-4f) - 0.015f);
        r = burnDc.process (r);
        const T b = burnBand.process (r);
        // burn is at most 0.75, so at full setting the mix is 0.7 of the direct signal plus 1.275
        // of the band-passed one.
        return (1.0f - 0.4f * burnAmount) * v + 1.7f * burnAmount * b;
    };
    const auto clip = [&] (int, float* const* d, int n)
    {
        // The clippers work on the members directly, so they need no storing back.
        for (int ch = 0; ch < C; ++ch)
            p.hardClippers[ch].process (d[ch], n);
    };
    // Takes the loop before the clipper as a parameter, so each of the four variants below is its
    // own loop and no mode is tested per sample.
    const auto run = [&] (auto before)
    {
        withSectionsOrThrough<C> ([&] (auto& low, auto& high)
                                  {
                                      // clipDc comes first, so the offset left by the biased
                                      // clipper is gone before the shelves, the low-pass and the
                                      // output step.
                                      auto after = stage ([&] (T x) { return finish (out.lowPass (high.process (low.process (clipDc.process (x))))); },
                                                          [&] { flushAll (clipDc, low, high, out, finish); });
                                      runPipelined<C, kChunk> (data, numSamples, clip, before, after);
                                  },
                                  p.lowShelf, p.highShelf);
    };
    const auto flushBefore = [&] { flushAll (burnDc, inputDc, burnBand, shelf); };
    // Below this threshold the blend is practically the plain signal, so the burn filters are
    // skipped and do not advance.
    const bool burnOn = burnAmount > 1.0e-4f;
    // The Square variants add the bias after the drive, so it is not multiplied by squareDrive.
    // They also leave shelf and inputDc out of the path.
    if (p.square && burnOn)
        run (stage ([&] (T v) { return blendBurn (v) * squareDrive + squareBias; }, flushBefore));
    else if (p.square)
        run (stage ([&] (T v) { return v * squareDrive + squareBias; }, flushBefore));
    else if (burnOn)
        run (stage ([&] (T x) { return blendBurn (inputDc.process (shelf.process (x))) * driveGain; }, flushBefore));
    else
        run (stage ([&] (T x) { return inputDc.process (shelf.process (x)) * driveGain; }, flushBefore));
    burnDc.storeTo (p.burnDcBlockers);
    inputDc.storeTo (p.inputDcBlockers);
    clipDc.storeTo (p.clipDcBlockers);
    burnBand.storeTo (p.burnBandPass);
    shelf.storeTo (p.inputShelf);
    out.storeTo (p.outputLowPass);
    frameFinish = finish;
}
#if defined(ZALMOR_WIDE_CIRCUITS)
// The circuit in its wide form (CircuitForms.h).
template <int C, typename Finish>
ZALMOR_WIDE_CIRCUIT void runCircuitWide (PedalHyper& p, float* const* data, int numSamples, Finish& frameFinish)
{
    runCircuit<C> (p, data, numSamples, frameFinish);
}
#endif

// One channel takes the wide form; two channels' fused loops gained nothing measurable in it.
template <int C, typename Finish>
void runCircuitIn (bool wide, PedalHyper& p, float* const* data, int numSamples, Finish& frameFinish)
{
#if defined(ZALMOR_WIDE_CIRCUITS)
    // C is fixed at compile time, so the two-channel instance ends up in the baseline form
    // whatever the flag says.
    if (C == 1 && wide)
        return runCircuitWide<C> (p, data, numSamples, frameFinish);
#endif
    (void) wide;
    runCircuit<C> (p, data, numSamples, frameFinish);
}
} // namespace

void PedalHyper::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    pedalkernels::runOnChannels (block, numSamples, numChannels, [this] (auto lanes, float* const* data, int n)
    {
        // The channel count travels in the argument's type, which makes it a constant that can
        // select the template instance.
        constexpr int C = decltype (lanes)::value;
        circuits::withOutputFinish<C> (outputStageOpen, dcBlockers, levelCurrent, outputStageApplied,
                                       [&] (auto& finish) { runCircuitIn<C> (wideForm, *this, data, n, finish); });
    });
}
} // namespace zalmor::dsp
