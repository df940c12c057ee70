#include "dsp/PedalHyper.h"

#include "dsp/PedalFilters.h"
#include "dsp/CircuitRuns.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zalmor::dsp
{
void PedalHyper::prepare (double newSampleRate, int newMaxBlockSize)
{
    PedalBase::prepare (newSampleRate, newMaxBlockSize, 3);
    const float fsOs = static_cast<float> (8.0 * newSampleRate);

    for (int ch = 0; ch < 2; ++ch)
    {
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
        outputLowPass[ch].state = 0.0f;
        for (auto* blocker : { &burnDcBlockers[ch], &inputDcBlockers[ch], &clipDcBlockers[ch] })
            blocker->reset();
    }
}

void PedalHyper::updateParameters (float fuzz, float toneValue, float burnValue, float mix, bool squareOn)
{
    const float args[5] = { fuzz, toneValue, burnValue, mix, squareOn ? 1.0f : 0.0f };
    if (parameterCache.unchanged (args, resetGeneration))
        return;

    const float f = std::clamp (fuzz, 0.0f, 1.0f);
    const float h = std::clamp (toneValue, 0.0f, 1.0f);
    square = squareOn;
    burn = 0.75f * std::clamp (burnValue, 0.0f, 1.0f);

    gain = 4.0f + 396.0f * std::pow (f, 2.2f);
    squareGain = 8.0f + 220.0f * std::pow (f, 1.9f);
    const float m = std::clamp (1.1764705f * f, 0.0f, 1.0f);
    bias = 0.16f - (0.45f - 0.3f * m) * m * m;

    const float fsOs = static_cast<float> (8.0 * sampleRate);
    // Shelf gains as 40 log10 A: A = 10^(0.6 h - 0.4), 10^(0.075 - 0.15 h) and 10^(-0.25).
    const float highShelfDb = square ? 24.0f * h - 16.0f : 0.0f;
    const float lowShelfDb = square ? 3.0f - 6.0f * h : 0.0f;
    const float inputShelfDb = square ? 0.0f : -10.0f;
    const float toneCorner = square ? 8500.0f : std::max (2366.0f * std::exp2 ((h - 0.5f) * 7.72f), 5.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        setHighShelfSection (highShelf[ch], fsOs, 1600.0f, highShelfDb, 0.7f);
        makeLowShelfBiquad (lowShelf[ch], fsOs, 300.0f, lowShelfDb, 0.7f);
        outputLowPass[ch].setCutoff (toneCorner);
        makeLowShelfBiquad (inputShelf[ch], fsOs, 280.0f, inputShelfDb, 0.6f);
    }

    levelTarget = square ? 0.1648437f : 0.15333712f;
    mixTarget = std::clamp (mix, 0.0f, 1.0f);
}

namespace
{
using namespace circuits;

// Samples per chunk of the pipelined loops.
constexpr int kChunk = 64;

// Burn or Square on: both loops of the pipelined circuit in one step, each as a wavefront of four phases whose
// step i takes sample i through its first phase, sample i - 1 through its second and so on: before the clipper
// the input shelf, the input DC blocker, the burn's rectifier and blocker, its band-pass and the blend (Square:
// the drive and bias, and the burn's where on); after it the clipper's DC blocker, the two shelves (skipped
// while flat), the tone low-pass and the frame's output stage. The operations of one step then wait for the
// previous step only, not for one another. Every filter keeps its own arithmetic and its flush on every
// sample: every sample is the same.
template <int C, bool square, bool burnOn, typename Low, typename High, typename Finish>
struct Pair
{
    using L = Lanes<C>;
    using T = typename L::T;
    Dc<C> burnDc, inputDc, clipDc;
    Section<C> burnBand, shelf;
    Pole<C> out;
    Low& low;
    High& high;
    Finish& finish;
    float burnAmount, drive, offset;

    Pair (PedalHyper& p, Low& lowSection, High& highSection, Finish& f)
        : burnDc (p.burnDcBlockers), inputDc (p.inputDcBlockers), clipDc (p.clipDcBlockers), burnBand (p.burnBandPass),
          shelf (p.inputShelf), out (p.outputLowPass), low (lowSection), high (highSection), finish (f), burnAmount (p.burn),
          drive (square ? p.squareGain : p.gain), offset (p.bias)
    {
    }

    void storeTo (PedalHyper& p) const
    {
        burnDc.storeTo (p.burnDcBlockers);
        inputDc.storeTo (p.inputDcBlockers);
        clipDc.storeTo (p.clipDcBlockers);
        burnBand.storeTo (p.burnBandPass);
        shelf.storeTo (p.inputShelf);
        out.storeTo (p.outputLowPass);
    }

    T driven (T v) const noexcept
    {
        if constexpr (square)
            return v * drive + offset;
        else
            return v * drive;
    }

    // The first loop on a[0, n) and the second on b[0, n); a loop that is off keeps its states.
    template <bool first, bool second>
    void run (float* const* a, float* const* b, int n) noexcept
    {
        // Passed from one phase to the next: the shelved input, the blocked input of the last two steps, the
        // rectified copy after its blocker; the clipper's blocked output, the shelves' and the low-pass's.
        T shelved {}, v1 {}, v2 {}, rectified {}, blocked {}, shelves {}, toned {};
        const auto step = [&]<bool p1, bool p2, bool p3, bool p4> (int i, auto& io)
        {
            if constexpr (second && p4)
                io.storeB (i - 3, finish (toned));
            if constexpr (second && p3)
                toned = out.lowPass (shelves);
            if constexpr (second && p2)
                shelves = high.process (low.process (blocked));
            if constexpr (second && p1)
                blocked = clipDc.process (io.loadB (i));
            if constexpr (first && burnOn)
            {
                if constexpr (p4)
                {
                    const T band = burnBand.process (rectified);
                    io.storeA (i - 3, driven ((1.0f - 0.4f * burnAmount) * v2 + 1.7f * burnAmount * band));
                }
                if constexpr (p3)
                {
                    rectified = burnDc.process (2.0f * (pedalkernels::sqrtOf (v1 * v1 + 2.25e-4f) - 0.015f));
                    v2 = v1;
                }
            }
            else if constexpr (first && p3)
                io.storeA (i - 2, driven (v1));
            if constexpr (first && p2)
                v1 = square ? shelved : inputDc.process (shelved);
            if constexpr (first && p1)
                shelved = square ? io.loadA (i) : shelf.process (io.loadA (i));
        };
        wavefront4<C, first, second> (a, b, n, step);
    }
};

template <int C, bool square, bool burnOn, typename Finish>
void runPair (PedalHyper& p, float* const* data, int numSamples, Finish& finish)
{
    withSectionsOrThrough<C> ([&] (auto& low, auto& high)
                              {
                                  Pair<C, square, burnOn, std::remove_reference_t<decltype (low)>,
                                       std::remove_reference_t<decltype (high)>, Finish>
                                      pair (p, low, high, finish);
                                  runPipelinedPair<C, kChunk> (data, numSamples, [&] (int, float* const* d, int n)
                                                               {
                                                                   for (int ch = 0; ch < C; ++ch)
                                                                       p.hardClippers[ch].process (d[ch], n);
                                                               },
                                                               pair);
                                  pair.storeTo (p);
                              },
                              p.lowShelf, p.highShelf);
}

// The default voicing's loops are short (a shelf and a DC blocker before the clipper, a DC blocker and the
// tone low-pass after it): as wavefronts they took more instructions for no less time, so they run as two
// pipelined stages.
template <int C, typename Finish>
void runPlain (PedalHyper& p, float* const* data, int numSamples, Finish& finish)
{
    using T = typename Lanes<C>::T;
    const float driveGain = p.gain;
    Dc<C> inputDc (p.inputDcBlockers), clipDc (p.clipDcBlockers);
    Section<C> shelf (p.inputShelf);
    Pole<C> out (p.outputLowPass);
    withSectionsOrThrough<C> ([&] (auto& low, auto& high)
                              {
                                  auto before = stage ([&] (T x) { return inputDc.process (shelf.process (x)) * driveGain; },
                                                       [&] { flushAll (inputDc, shelf); });
                                  auto after = stage ([&] (T x) { return finish (out.lowPass (high.process (low.process (clipDc.process (x))))); },
                                                      [&] { flushAll (clipDc, low, high, out, finish); });
                                  runPipelined<C, kChunk> (data, numSamples, [&] (int, float* const* d, int n)
                                                           {
                                                               for (int ch = 0; ch < C; ++ch)
                                                                   p.hardClippers[ch].process (d[ch], n);
                                                           },
                                                           before, after);
                              },
                              p.lowShelf, p.highShelf);
    inputDc.storeTo (p.inputDcBlockers);
    clipDc.storeTo (p.clipDcBlockers);
    shelf.storeTo (p.inputShelf);
    out.storeTo (p.outputLowPass);
}

// On local copies of the filters, the channels side by side; `frameFinish` ends the last loop.
template <int C, typename Finish>
[[gnu::flatten]] void runCircuit (PedalHyper& p, float* const* data, int numSamples, Finish& frameFinish)
{
    Finish finish = frameFinish;
    const bool burnOn = p.burn > 1.0e-4f;
    if (p.square && burnOn)
        runPair<C, true, true> (p, data, numSamples, finish);
    else if (p.square)
        runPair<C, true, false> (p, data, numSamples, finish);
    else if (burnOn)
        runPair<C, false, true> (p, data, numSamples, finish);
    else
        runPlain<C> (p, data, numSamples, finish);
    frameFinish = finish;
}
} // namespace

void PedalHyper::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    pedalkernels::runOnChannels (block, numSamples, numChannels, [this] (auto lanes, float* const* data, int n)
    {
        constexpr int C = decltype (lanes)::value;
        circuits::withOutputFinish<C> (outputStageOpen, dcBlockers, levelCurrent, outputStageApplied,
                                       [&] (auto& finish) { runCircuit<C> (*this, data, n, finish); });
    });
}
} // namespace zalmor::dsp
