#include "dsp/PedalSnarl.h"

#include "dsp/CircuitForms.h"
#include "dsp/CircuitRuns.h"
#include "dsp/PedalFilters.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zalmor::dsp
{
namespace
{
constexpr float kClipBias = 0.0f;
constexpr float kClipAsym = -0.392f;
// Samples per chunk of the pipelined loops.
constexpr int kChunk = 64;
} // namespace

void PedalSnarl::prepare (double newSampleRate, int newMaxBlockSize)
{
    PedalBase::prepare (newSampleRate, newMaxBlockSize, 3);
    wideForm = circuit_forms::chooseWideForm();
    const float fsOs = static_cast<float> (8.0 * newSampleRate);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto* filter : { &highPassSplit[ch], &gainLowPass[ch], &toneLowPass[ch], &toneSweep[ch] })
        {
            filter->sampleRate = fsOs;
            filter->state = 0.0f;
        }
        makeLowPassBiquad (outputLowPass[ch], fsOs, 12000.0f, 0.707f);
        clipperDcBlockers[ch].setPole (fsOs);
        postDcBlockers[ch].setPole (fsOs);
    }
    reset();
}

void PedalSnarl::reset()
{
    PedalBase::reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto* filter : { &highPassSplit[ch], &gainLowPass[ch], &toneLowPass[ch], &toneSweep[ch] })
            filter->state = 0.0f;
        clippers[ch].reset();
        hardClippers[ch].reset();
        for (auto* section : { &midCut[ch], &lowShelf[ch], &highShelf[ch], &outputLowPass[ch] })
            section->reset();
        clipperDcBlockers[ch].reset();
        postDcBlockers[ch].reset();
    }
}

void PedalSnarl::updateParameters (float dist, float toneValue, float level, float mix, bool orangeOn)
{
    const float args[5] = { dist, toneValue, level, mix, orangeOn ? 1.0f : 0.0f };
    if (parameterCache.unchanged (args, resetGeneration))
        return;

    const float d = std::clamp (dist, 0.0f, 1.0f);
    const float t = std::clamp (toneValue, 0.0f, 1.0f);
    orange = orangeOn;
    toneBlend = 0.5f + 0.85f * (t - 0.5f);
    const float fsOs = static_cast<float> (8.0 * sampleRate);

    if (orange)
    {
        gain = 25.0f + 200.0f * std::pow (d, 1.6f);
        for (int ch = 0; ch < 2; ++ch)
        {
            // A = 10^(0.5525 (t - 0.5)) and 10^(-0.2975 (t - 0.5)), written as 40 log10 A.
            setHighShelfSection (highShelf[ch], fsOs, 1200.0f, 22.1f * (t - 0.5f), 0.7f);
            makeLowShelfBiquad (lowShelf[ch], fsOs, 1200.0f, -11.9f * (t - 0.5f), 0.7f);
            makePeakBiquad (midCut[ch], fsOs, 700.0f, 0.9f, -7.5f);
            highPassSplit[ch].setCutoff (110.0f);
            makeLowPassBiquad (outputLowPass[ch], fsOs, 6500.0f, 0.707f);
        }
    }
    else
    {
        const float g = std::pow (d, 1.7f);
        // From the feedback network: gain = 1 + (10 kOhm + 500 kOhm * g) / 4.7 kOhm,
        // F = 1 / (2 pi * 51 pF * (10 kOhm + 500 kOhm * g)).
        gain = 3.1276596f + 106.38298f * g;
        const float F = 1.0f / (1.6022123e-4f * g + 3.2044245e-6f);
        const float gainCorner = F < 2000.0f ? 2000.0f : std::min (F, 20000.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            highPassSplit[ch].setCutoff (720.0f);
            gainLowPass[ch].setCutoff (gainCorner);
            toneLowPass[ch].setCutoff (723.0f);
            toneSweep[ch].setCutoff (std::max (2050.0f + 2295.0f * (t - 0.5f), 5.0f));
            makeLowPassBiquad (outputLowPass[ch], fsOs, 8000.0f, 0.707f);
        }
    }

    const float L = std::clamp (level, 0.0f, 1.0f);
    levelTarget = std::pow (10.0f, 0.8f * L - 0.7f) * (orange ? 0.1466f : 0.37767f / (1.0f + 0.0187f * gain));
    mixTarget = std::clamp (mix, 0.0f, 1.0f);
}

namespace
{
using namespace circuits;

// The default voicing: both loops of the pipelined circuit in one step, each as a wavefront whose step i takes
// sample i through its first phase, sample i - 1 through its second and so on (the second loop in four phases:
// the clipper's DC blocker, the two tone low-passes, the blend and the output section, the frame's output
// stage). The operations of one step then wait for the previous step only, not for one another, so the
// recurrences of all phases overlap instead of each sample's chain running through them in turn. Every filter
// keeps its own arithmetic and its flush on every sample: every sample is the same.
template <int C, typename Finish>
struct DefaultPair
{
    using L = Lanes<C>;
    using T = typename L::T;
    PoleCopy<C> split;
    Pole<C> drive, fixedTone, sweep;
    Dc<C> dc;
    Section<C> out;
    float g, blend;
    Finish finish;

    DefaultPair (PedalSnarl& p, const Finish& f)
        : split (p.highPassSplit), drive (p.gainLowPass), fixedTone (p.toneLowPass), sweep (p.toneSweep),
          dc (p.clipperDcBlockers), out (p.outputLowPass), g (p.gain), blend (p.toneBlend), finish (f)
    {
    }

    void storeTo (PedalSnarl& p, Finish& f) const
    {
        split.storeTo (p.highPassSplit);
        drive.storeTo (p.gainLowPass);
        fixedTone.storeTo (p.toneLowPass);
        sweep.storeTo (p.toneSweep);
        dc.storeTo (p.clipperDcBlockers);
        out.storeTo (p.outputLowPass);
        f = finish;
    }

    // The first loop on a[0, n) and the second on b[0, n); a loop that is off keeps its states. Two channels put
    // the flush off (eight tests and branches in a step of about a hundred operations); one channel's test is a
    // few integer operations, cheaper than the watch.
    template <bool first, bool second>
    void run (float* const* a, float* const* b, int n) noexcept
    {
        if constexpr (C == 2)
            runFlushPutOff<C, kChunk, first, second> (*this, a, b, n);
        else
        {
            FlushEvery every;
            runWith<first, second> (a, b, n, every);
        }
    }

    static constexpr int numStates = 8 + numStatesOf<C> (static_cast<Finish*> (nullptr));
    template <typename F>
    void eachState (F&& each) noexcept
    {
        for (T* v : { &split.state, &drive.state, &fixedTone.state, &sweep.state, &dc.x1, &dc.y1, &out.s1, &out.s2 })
            each (*v);
        eachStateOf (finish, each);
    }

    template <bool first, bool second, typename Flush>
    void runWith (float* const* a, float* const* b, int n, Flush& flush) noexcept
    {
        // Passed from one phase to the next: the first loop's last input and its split's output, the second
        // loop's blocked samples of the last two steps, the tone low-passes' outputs, the output section's.
        T lastInput {}, lastSplit {}, w1 {}, w2 {}, fixedOut {}, sweptOut {}, y {};
        const auto step = [&]<bool p1, bool p2, bool p3, bool p4> (int i, auto& io)
        {
            if constexpr (second && p4)
                io.storeB (i - 3, finishWith (finish, y, flush));
            if constexpr (second && p3)
                y = process (out, fixedOut + blend * ((w2 - sweptOut) * 0.9f + 0.35f * w2 - fixedOut), flush);
            if constexpr (second && p2)
            {
                fixedOut = lowPass (fixedTone, w1, flush);
                sweptOut = lowPass (sweep, w1, flush);
            }
            if constexpr (second)
                w2 = w1;
            if constexpr (second && p1)
                w1 = process (dc, io.loadB (i), flush);
            if constexpr (first && p2)
                io.storeA (i - 1, lowPass (drive, lastInput + g * (lastInput - lastSplit), flush));
            if constexpr (first && p1)
            {
                lastInput = io.loadA (i);
                lastSplit = lowPass (split, lastInput, flush);
            }
        };
        wavefront4<C, first, second> (a, b, n, step);
    }
};

// The Orange voicing in the same form: before the hard clipper the split and the drive; after it the clipper's
// DC blocker and the mid cut, the two shelves (skipped while flat), the second DC blocker and the output
// section, the frame's output stage.
template <int C, typename Low, typename High, typename Finish>
struct OrangePair
{
    using T = typename Lanes<C>::T;
    PoleCopy<C> split;
    Dc<C> dc, post;
    Section<C> mid, out;
    Low& low;
    High& high;
    Finish finish;
    float drive;

    OrangePair (PedalSnarl& p, Low& lowSection, High& highSection, const Finish& f)
        : split (p.highPassSplit), dc (p.clipperDcBlockers), post (p.postDcBlockers), mid (p.midCut), out (p.outputLowPass),
          low (lowSection), high (highSection), finish (f), drive (p.gain)
    {
    }

    void storeTo (PedalSnarl& p, Finish& f) const
    {
        split.storeTo (p.highPassSplit);
        dc.storeTo (p.clipperDcBlockers);
        post.storeTo (p.postDcBlockers);
        mid.storeTo (p.midCut);
        out.storeTo (p.outputLowPass);
        f = finish;
    }

    template <bool first, bool second>
    void run (float* const* a, float* const* b, int n) noexcept
    {
        // Passed from one phase to the next: the first loop's split-off highs; the second loop's sample after the
        // mid cut, after the shelves and after the output section.
        T highs {}, cut {}, shelved {}, y {};
        const auto step = [&]<bool p1, bool p2, bool p3, bool p4> (int i, auto& io)
        {
            if constexpr (second && p4)
                io.storeB (i - 3, finish (y));
            if constexpr (second && p3)
                y = out.process (post.process (shelved));
            if constexpr (second && p2)
                shelved = high.process (low.process (cut));
            if constexpr (second && p1)
                cut = mid.process (dc.process (io.loadB (i)));
            if constexpr (first && p2)
                io.storeA (i - 1, highs * drive * 0.3f);
            if constexpr (first && p1)
            {
                const T x = io.loadA (i);
                highs = x - split.lowPass (x);
            }
        };
        wavefront4<C, first, second> (a, b, n, step);
    }
};

// On local copies of the filters, the channels side by side: the loops before and after the clipper, which
// takes the samples in between, pipelined over the block; `frameFinish` ends the last loop.
template <int C, typename Finish>
[[gnu::flatten]] void runCircuit (PedalSnarl& p, float* const* data, int numSamples, Finish& frameFinish)
{
    if (p.orange)
        withSectionsOrThrough<C> ([&] (auto& low, auto& high)
                                  {
                                      OrangePair<C, std::remove_reference_t<decltype (low)>,
                                                 std::remove_reference_t<decltype (high)>, Finish>
                                          pair (p, low, high, frameFinish);
                                      runPipelinedPair<C, kChunk> (data, numSamples, [&] (int, float* const* d, int n)
                                                                   {
                                                                       for (int ch = 0; ch < C; ++ch)
                                                                           p.hardClippers[ch].process (d[ch], n);
                                                                   },
                                                                   pair);
                                      pair.storeTo (p, frameFinish);
                                  },
                                  p.lowShelf, p.highShelf);
    else
    {
        DefaultPair<C, Finish> pair (p, frameFinish);
        runPipelinedPair<C, kChunk> (data, numSamples, [&] (int, float* const* d, int n)
                                     {
                                         for (int ch = 0; ch < C; ++ch)
                                             p.clippers[ch].process (d[ch], n, kClipBias, kClipAsym);
                                     },
                                     pair);
        pair.storeTo (p, frameFinish);
    }
}
#if defined(ZALMOR_WIDE_CIRCUITS)
// The circuit in its wide form (CircuitForms.h).
template <int C, typename Finish>
ZALMOR_WIDE_CIRCUIT void runCircuitWide (PedalSnarl& p, float* const* data, int numSamples, Finish& frameFinish)
{
    runCircuit<C> (p, data, numSamples, frameFinish);
}
#endif

template <int C, typename Finish>
void runCircuitIn (bool wide, PedalSnarl& p, float* const* data, int numSamples, Finish& frameFinish)
{
#if defined(ZALMOR_WIDE_CIRCUITS)
    if (C == 2 && wide)
        return runCircuitWide<C> (p, data, numSamples, frameFinish);
#endif
    (void) wide;
    runCircuit<C> (p, data, numSamples, frameFinish);
}
} // namespace

void PedalSnarl::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    pedalkernels::runOnChannels (block, numSamples, numChannels, [this] (auto lanes, float* const* data, int n)
    {
        constexpr int C = decltype (lanes)::value;
        circuits::withOutputFinish<C> (outputStageOpen, dcBlockers, levelCurrent, outputStageApplied,
                                       [&] (auto& finish) { runCircuitIn<C> (wideForm, *this, data, n, finish); });
    });
}
} // namespace zalmor::dsp
