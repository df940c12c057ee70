/*
 * Distorts an oversampled block with two clippers in series, in one of two voicings selected by
 * crush. prepare sets what depends on the sample rate and clears the state, updateParameters turns
 * the knobs into stage coefficients, drive gain and level and mix targets, and processOversampled
 * runs the circuit for the channels present. Each voicing writes its own coefficients into the
 * same ten filter slots and has its own branch in runCircuit, so a stage must be changed in both
 * places together. Filter and detector states are copied into locals for the block and must be
 * written back after it.
 */
#include "dsp/PedalChaos.h"

#include "dsp/CircuitForms.h"
#include "dsp/CircuitRuns.h"
#include "dsp/PedalFilters.h"
#include "dsp/Snap.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
void PedalChaos::prepare (double newSampleRate, int newMaxBlockSize)
{
    PedalBase::prepare (newSampleRate, newMaxBlockSize, 2);
    wideForm = circuit_forms::chooseWideForm();
    // The filters, DC blockers and envelopes work inside the oversampled block, so their
    // coefficients use four times the host rate.
    const double fsOs = 4.0 * newSampleRate;

    for (int ch = 0; ch < 2; ++ch)
    {
        makeLowPassBiquad (filters[9][ch], static_cast<float> (fsOs), 11000.0f, 0.707f);
        firstDcBlockers[ch].setPole (static_cast<float> (fsOs));
        secondDcBlockers[ch].setPole (static_cast<float> (fsOs));
        // 2 ms attack, 45 ms release at the oversampled rate.
        envelopes[ch].prepare (fsOs);
        envelopes[ch].setTimes (2.0f, 45.0f);
    }
    reset();
}

void PedalChaos::reset()
{
    PedalBase::reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        firstClippers[ch].reset();
        secondClippers[ch].reset();
        for (auto& stage : filters)
            stage[ch].reset();
        firstDcBlockers[ch].reset();
        secondDcBlockers[ch].reset();
        // Only the detector's state is cleared; the attack and release coefficients set in prepare
        // stay valid.
        envelopes[ch].envelope = 0.0f;
    }
}

void PedalChaos::updateParameters (float nuke, float low, float high, float level, float mix, bool crushOn)
{
    // The switch travels as 0 or 1 so that one float array holds all six inputs for the
    // comparison.
    const float args[6] = { nuke, low, high, level, mix, crushOn ? 1.0f : 0.0f };
    if (parameterCache.unchanged (args, resetGeneration))
        return;

    // The clamp also protects the gain formula below, where a negative base with a fractional
    // exponent would give NaN.
    const float n = std::clamp (nuke, 0.0f, 1.0f);
    const float lo = std::clamp (low, 0.0f, 1.0f);
    const float hi = std::clamp (high, 0.0f, 1.0f);
    const float L = std::clamp (level, 0.0f, 1.0f);
    crush = crushOn;
    const float fsOs = static_cast<float> (4.0 * sampleRate);

    // Peak gains are 40 log10 A of the stated A = 10^e, that is 40 e.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto stage = [&] (int k) -> Biquad& { return filters[k][ch]; };
        if (crush)
        {
            // 1.8181817 is 1 / 0.55, so h2 stays 0 until High passes 0.45 and reaches 1 at full
            // High.
            const float h2 = std::clamp ((hi - 0.45f) * 1.8181817f, 0.0f, 1.0f);
            makeHighPassBiquad (stage (0), fsOs, 106.0f, 0.707f);
            makePeakBiquad (stage (1), fsOs, 1000.0f, 1.1f, 20.0f);
            makeLowPassBiquad (stage (2), fsOs, 8500.0f, 0.707f);
            // Low moves this peak from -16 to +16 dB and the 300 Hz one from -5 to +11 dB, so at
            // noon the first is flat while the second still adds 3 dB.
            makePeakBiquad (stage (3), fsOs, 105.0f, 3.1f, 32.0f * lo - 16.0f);
            makePeakBiquad (stage (4), fsOs, 300.0f, 0.7f, 16.0f * lo - 5.0f);
            makePeakBiquad (stage (5), fsOs, 1600.0f, 0.7f, 12.0f * hi - 3.0f);
            makePeakBiquad (stage (6), fsOs, 105.0f, 1.8f, 6.5f);
            // A smooth step from 4.5 dB down to 1.5 dB as h2 goes from 0 to 1, level at both ends.
            // Halfway, at h2 = 0.5, it gives 4.5 - 6 * 0.25 = 3 dB.
            makePeakBiquad (stage (7), fsOs, 4898.0f, 1.1f, 4.5f - (9.0f - 6.0f * h2) * h2 * h2);
            setHighShelfSection (stage (8), fsOs, 5200.0f, 13.2f * hi - 6.6f, 0.55f);
            makeLowPassBiquad (stage (9), fsOs, std::max (7500.0f + 3000.0f * hi, 10.0f), 0.707f);
        }
        else
        {
            makeHighPassBiquad (stage (0), fsOs, 40.0f, 0.707f);
            makePeakBiquad (stage (1), fsOs, 1000.0f, 0.8f, 6.0f);
            makeLowPassBiquad (stage (2), fsOs, 9000.0f, 0.707f);
            makePeakBiquad (stage (3), fsOs, 86.8f, 1.1f, 30.0f * lo - 15.0f);
            // High drives two neighbouring peaks by the same amount, -15 to +15 dB each, so their
            // boosts add up where they overlap.
            makePeakBiquad (stage (4), fsOs, 958.5f, 2.2f, 30.0f * hi - 15.0f);
            makePeakBiquad (stage (5), fsOs, 1278.6f, 2.2f, 30.0f * hi - 15.0f);
            // Stages 6 to 8 are not run in this voicing; they are left flat.
            for (int k : { 6, 7, 8 })
            {
                stage (k).b0 = 1.0f;
                stage (k).b1 = stage (k).b2 = stage (k).a1 = stage (k).a2 = 0.0f;
            }
            makeLowPassBiquad (stage (9), fsOs, 11000.0f, 0.707f);
        }
    }

    // Nuke sweeps the drive from 10 to 250 with Crush and from 6 to 186 without. The powers keep
    // the lower half of the knob gentle: at 0.5 the gains are about 84 and 48.
    gain = crush ? 10.0f + 240.0f * std::pow (n, 1.7f) : 6.0f + 180.0f * std::pow (n, 2.1f);
    // Level covers 16 dB, a factor of about 0.207 at 0 to 1.303 at 1, so its lowest setting does
    // not mute. The second factor is a fixed trim for each voicing.
    levelTarget = std::pow (10.0f, 0.8f * L - 0.685f) * (crush ? 0.33648f : 0.13572f);
    mixTarget = std::clamp (mix, 0.0f, 1.0f);
}

namespace
{
using namespace pedalkernels;
using namespace circuits;

// The envelope follower of the crushed voicing with its arithmetic unchanged, the channels side by side.
template <int C>
struct EnvelopeRun
{
    using T = typename Lanes<C>::T;
    T envelope, attack, release;

    explicit EnvelopeRun (const GateDetector (&d)[2]) noexcept
        : envelope (lanesOf<C> (d, &GateDetector::envelope)), attack (lanesOf<C> (d, &GateDetector::attackCoef)),
          release (lanesOf<C> (d, &GateDetector::releaseCoef)) {}
    // Only the envelope goes back, since process leaves the two coefficients unchanged.
    void storeTo (GateDetector (&d)[2]) const noexcept
    {
        for (int ch = 0; ch < C; ++ch)
            d[ch].envelope = Lanes<C>::lane (envelope, ch);
    }

    T process (T level) noexcept
    {
        // A rising level uses the attack coefficient and a falling one the release. The closer the
        // coefficient is to 1, the slower the move: from 0 towards 1 with 0.9, one step reaches
        // 0.1.
        const T coef = choose (envelope < level, attack, release);
        envelope = snapOf (level + (envelope - level) * coef);
        return envelope;
    }
    // Nothing is left to do per chunk because process already snaps the envelope on every sample;
    // the member exists so flushAll can take the detector along with the filters.
    void flush() noexcept {}
};

// On local copies of the filters, the channels side by side: the three loops around the two clippers
// pipelined over the block in chunks (runPipelined), so their recurrences overlap while each filter and clipper
// still sees its samples in order with its own arithmetic (the same samples as loop after loop over the whole
// block); `finish` ends the last loop. One channel takes the whole block as its one chunk (each loop over the
// block in turn), which ran faster alone than chunks of 64 in alternating runs.
constexpr int kChunk = 64;
template <int C>
constexpr int kLoopChunk = C == 1 ? 1 << 30 : kChunk;

// The clippers are the exception to the local copies: they run on the pedal's own objects, one
// channel at a time. Without Crush the envelopes are neither read nor advanced, so they keep their
// last values until Crush runs again or reset clears them.
template <int C, typename Finish>
[[gnu::flatten]] void runCircuit (PedalChaos& p, float* const* data, int numSamples, Finish& frameFinish)
{
    Finish finish = frameFinish;
    using T = typename Lanes<C>::T;
    const float g = p.gain;
    const bool crushed = p.crush;
    Section<C> f0 (p.filters[0]), f1 (p.filters[1]), f2 (p.filters[2]);
    const float inputScale = crushed ? 0.45f : 0.5f;
    // The three filters come before the clipper, so they shape what gets distorted and not just
    // the resulting tone. The gain follows them.
    auto input = stage ([&] (T x) { return inputScale * (g * f2.process (f1.process (f0.process (x)))); },
                        [&] { flushAll (f0, f1, f2); });
    Dc<C> firstDc (p.firstDcBlockers), secondDc (p.secondDcBlockers);
    Section<C> last (p.filters[9]);

    if (crushed)
    {
        // The index s selects the clipper: 0 is the one after the input loop, otherwise the one
        // after the middle loop. Each channel has its own clipper object, so the channels must not
        // be swapped.
        const auto clip = [&] (int s, float* const* d, int n)
        {
            if (s == 0)
                for (int ch = 0; ch < C; ++ch)
                    p.firstClippers[ch].process (d[ch], n, 0.045f, 0.06f);
            else
                for (int ch = 0; ch < C; ++ch)
                    p.secondClippers[ch].process (d[ch], n, 0.0f, 0.12f);
        };
        auto middle = stage ([&] (T x) { return 2.4f * firstDc.process (x); }, [&] { firstDc.flush(); });
        EnvelopeRun<C> detector (p.envelopes);
        Section<C> f6 (p.filters[6]), f7 (p.filters[7]), f3 (p.filters[3]), f4 (p.filters[4]), f5 (p.filters[5]),
            f8 (p.filters[8]);
        auto output = stage ([&] (T s)
                             {
                                 // The detector takes the current sample before the division, so a
                                 // peak already lowers its own gain. At an envelope of 1 the
                                 // signal is divided by 1.55.
                                 const T envelope = detector.process (absOf (s));
                                 T c = secondDc.process (s / (1.0f + 0.55f * envelope));
                                 // The stages do not run in number order: 6 and 7 come first, then
                                 // the Low and High stages 3, 4, 5 and 8, and the low-pass 9 last.
                                 c = f8.process (f5.process (f4.process (f3.process (f7.process (f6.process (c))))));
                                 return finish (last.process (c));
                             },
                             [&] { flushAll (detector, secondDc, f6, f7, f3, f4, f5, f8, last, finish); });
        runPipelined<C, kLoopChunk<C>> (data, numSamples, clip, input, middle, output);
        detector.storeTo (p.envelopes);
        f6.storeTo (p.filters[6]);
        f7.storeTo (p.filters[7]);
        f3.storeTo (p.filters[3]);
        f4.storeTo (p.filters[4]);
        f5.storeTo (p.filters[5]);
        f8.storeTo (p.filters[8]);
    }
    else
    {
        const auto clip = [&] (int s, float* const* d, int n)
        {
            if (s == 0)
                for (int ch = 0; ch < C; ++ch)
                    p.firstClippers[ch].process (d[ch], n, 0.015f, 0.08f);
            else
                for (int ch = 0; ch < C; ++ch)
                    p.secondClippers[ch].process (d[ch], n, 0.0f, 0.04f);
        };
        auto middle = stage ([&] (T x)
                             {
                                 const T a = firstDc.process (x);
                                 // Soft dead zone: about 0.055 off each half-wave, the corner rounded over about 0.03.
                                 T m = absOf (a) - 0.055f;
                                 // A smooth version of max(m, 0). At |a| = 0.055, where m is 0, it
                                 // gives half of 0.03025, about 0.0151.
                                 m = (sqrtOf (m * m + 0.0009150625f) + m) * 0.5f;
                                 // 0.00388496 is the value of the rounded curve at a = 0.
                                 // Subtracting it makes both halves meet at zero; otherwise each
                                 // zero crossing would produce a step. The negative half mirrors
                                 // the positive one.
                                 const T k = choose (a > 0.0f, m - 0.00388496f, 0.00388496f - m);
                                 // The direct share of a keeps quiet signals audible inside the
                                 // dead zone. Well above it the slope approaches 2.242 + 0.228 =
                                 // 2.47.
                                 return 2.242f * k + 0.228f * a;
                             },
                             [&] { firstDc.flush(); });
        // At 0 dB (Low and High at noon) the three peaks are flat.
        withSectionsOrThrough<C> ([&] (auto& f3, auto& f4, auto& f5)
                                  {
                                      auto output = stage ([&] (T x)
                                                           { return finish (last.process (f5.process (f4.process (f3.process (secondDc.process (x)))))); },
                                                           [&] { flushAll (secondDc, f3, f4, f5, last, finish); });
                                      runPipelined<C, kLoopChunk<C>> (data, numSamples, clip, input, middle, output);
                                  },
                                  p.filters[3], p.filters[4], p.filters[5]);
    }
    // The next block resumes from these states, so skipping one would make that filter continue
    // from stale history and break the waveform at the block boundary.
    f0.storeTo (p.filters[0]);
    f1.storeTo (p.filters[1]);
    f2.storeTo (p.filters[2]);
    firstDc.storeTo (p.firstDcBlockers);
    secondDc.storeTo (p.secondDcBlockers);
    last.storeTo (p.filters[9]);
    frameFinish = finish;
}

#if defined(ZALMOR_WIDE_CIRCUITS)
// The circuit in its wide form (CircuitForms.h).
template <int C, typename Finish>
ZALMOR_WIDE_CIRCUIT void runCircuitWide (PedalChaos& p, float* const* data, int numSamples, Finish& frameFinish)
{
    runCircuit<C> (p, data, numSamples, frameFinish);
}
#endif

// Picks the form at run time. In builds without ZALMOR_WIDE_CIRCUITS the flag has no effect and
// the plain form runs.
template <int C, typename Finish>
void runCircuitIn (bool wide, PedalChaos& p, float* const* data, int numSamples, Finish& frameFinish)
{
#if defined(ZALMOR_WIDE_CIRCUITS)
    if (wide)
        return runCircuitWide<C> (p, data, numSamples, frameFinish);
#endif
    (void) wide;
    runCircuit<C> (p, data, numSamples, frameFinish);
}
} // namespace

void PedalChaos::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    pedalkernels::runOnChannels (block, numSamples, numChannels, [this] (auto lanes, float* const* data, int n)
    {
        // The channel count arrives as a type, so it can be a template argument and the lane loops
        // have a fixed length.
        constexpr int C = decltype (lanes)::value;
        // The output stage is handed in as finish and runs at the end of the circuit's last loop,
        // which spares another pass over the block.
        circuits::withOutputFinish<C> (outputStageOpen, dcBlockers, levelCurrent, outputStageApplied,
                                       [&] (auto& finish) { runCircuitIn<C> (wideForm, *this, data, n, finish); });
    });
}
} // namespace zalmor::dsp
