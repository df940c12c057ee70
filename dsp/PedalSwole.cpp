#include "dsp/PedalSwole.h"

#include "dsp/CircuitForms.h"
#include "dsp/CircuitRuns.h"
#include "dsp/PedalKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zalmor::dsp
{
void PedalSwole::prepare (double newSampleRate, int newMaxBlockSize)
{
    PedalBase::prepare (newSampleRate, newMaxBlockSize, 3);
    wideForm = circuit_forms::chooseWideForm();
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

// The one-poles and DC blockers with OnePoleRun's and DcRun's arithmetic but the flush of tiny states taken
// out of the sample loop: flush() applies it every kFlushEvery samples instead. A state that decays below the
// threshold is then cleared a few samples later than at once, which changes nothing above 1e-20, and in 16
// samples even the fastest of these states (the 9 kHz low-pass, at any host rate from 8 kHz up) cannot decay
// from the threshold into the subnormal range.
constexpr int kFlushEvery = 16;

template <int C>
struct PoleRun : OnePoleRun<C>
{
    using T = typename Lanes<C>::T;
    using OnePoleRun<C>::OnePoleRun;

    T lowPass (T x) noexcept
    {
        this->state = this->state * this->keep + this->coef * x;
        return this->state;
    }
    T highPass (T x) noexcept { return x - lowPass (x); }
    void flush() noexcept { this->state = snapOf (this->state); }
};

template <int C>
struct BlockerRun : DcRun<C>
{
    using T = typename Lanes<C>::T;
    using DcRun<C>::DcRun;

    T process (T x) noexcept
    {
        const T y = (x - this->x1) + this->pole * this->y1;
        this->x1 = x;
        this->y1 = y;
        return y;
    }
    void flush() noexcept { this->y1 = snapOf (this->y1); }
};

// The circuit as a pipeline over chunks of the block: the filter runs between the clippers (the last one cut
// in two) are the stages, and while the last stage filters one chunk the one before it filters the next chunk
// and so on, all in one loop, so their recurrences (each one bound by its own multiply and add per sample)
// overlap instead of running one after the other. Each clipper then takes the chunk the stage before it has
// just finished. Every filter and clipper still sees its samples in order with its own arithmetic, so the
// samples are those of a stage-by-stage pass over the whole block.
constexpr int kChunk = 128;

// The stages run on copies of themselves held in locals, so their states stay in registers: the stores to
// the block cannot touch them.
template <int C, typename Stage>
void runStage (float* const* data, int offset, int length, Stage& stage) noexcept
{
    using L = Lanes<C>;
    Stage local = stage;
    for (int start = 0; start < length; start += kFlushEvery)
    {
        float* piece[2] = { data[0] + offset + start, C > 1 ? data[1] + offset + start : nullptr };
        L::map (piece, std::min (kFlushEvery, length - start), local);
        local.flush();
    }
    stage = local;
}

// Stages First..First + sizeof (I) - 1, each on its own full chunk, one sample of each per step. Two channels
// read and write four samples of each stage at a time (interleaved and taken apart in registers, as
// Lanes<2>::map does); every stage still takes its samples in order.
template <int C, int First, typename... Stages, std::size_t... I>
void runFused (float* const* data, const int* offsets, std::index_sequence<I...>, Stages&... stages) noexcept
{
    using L = Lanes<C>;
    auto all = std::tie (stages...);
    std::tuple<std::remove_reference_t<decltype (std::get<First + I> (all))>...> local (std::get<First + I> (all)...);
    for (int start = 0; start < kChunk; start += kFlushEvery)
    {
#if defined(__SSE2__)
        if constexpr (C == 2)
            for (int i = start; i < start + kFlushEvery; i += 4)
            {
                typename L::T x[sizeof... (I)][4];
                (circuits::FourStepIo::read (data, offsets[First + I] + i, x[I]), ...);
                for (int k = 0; k < 4; ++k)
                    ((x[I][k] = std::get<I> (local) (x[I][k])), ...);
                (circuits::FourStepIo::write (data, offsets[First + I] + i, x[I]), ...);
            }
        else
#endif
            for (int i = start; i < start + kFlushEvery; ++i)
                (L::store (data, offsets[First + I] + i, std::get<I> (local) (L::load (data, offsets[First + I] + i))), ...);
        (std::get<I> (local).flush(), ...);
    }
    ((std::get<First + I> (all) = std::get<I> (local)), ...);
}

template <int C, std::size_t J, int N, typename... Stages>
void runFusedIf (float* const* data, const int* offsets, int range, Stages&... stages) noexcept
{
    constexpr int first = static_cast<int> (J) / N, last = static_cast<int> (J) % N;
    if constexpr (first <= last)
        if (static_cast<int> (J) == range)
            runFused<C, first> (data, offsets, std::make_index_sequence<last - first + 1> {}, stages...);
}

// runFused for the stages first..last (chosen at run time).
template <int C, typename... Stages, std::size_t... J>
void runFusedRange (float* const* data, const int* offsets, int first, int last, std::index_sequence<J...>,
                    Stages&... stages) noexcept
{
    constexpr int N = sizeof... (Stages);
    (runFusedIf<C, J, N> (data, offsets, first * N + last, stages...), ...);
}

// While a stage has a full chunk, it runs fused with the other stages that have one (in the steady state all of
// them; at the pipeline's two ends those that have started or not yet finished); a short last chunk runs alone.
template <int C, typename Clip, typename... Stages>
void runPipeline (float* const* data, int numSamples, Clip&& clip, Stages&... stages) noexcept
{
    constexpr int N = sizeof... (Stages);
    const int chunks = (numSamples + kChunk - 1) / kChunk;
    const int fullChunks = numSamples / kChunk;
    for (int it = 0; it < chunks + N - 1; ++it)
    {
        int offsets[N];
        for (int s = 0; s < N; ++s)
            offsets[s] = (it - s) * kChunk;
        // Stage s works on chunk it - s: the stages with a full chunk are a run first..last.
        const int first = std::max (0, it - fullChunks + 1), last = std::min (N - 1, it);
        if (first <= last)
            runFusedRange<C> (data, offsets, first, last, std::make_index_sequence<N * N> {}, stages...);
        if (fullChunks < chunks)
        {
            int s = 0;
            ((it - s == fullChunks ? runStage<C> (data, offsets[s], numSamples - offsets[s], stages) : void(), ++s), ...);
        }
        // The clipper after stage s (if there is one) takes the chunk that stage has just finished.
        for (int s = 0; s < N - 1; ++s)
        {
            const int c = it - s;
            if (c >= 0 && c < chunks)
                clip (s, offsets[s], std::min (kChunk, numSamples - offsets[s]));
        }
    }
}

// The stages between the clippers.
template <int C>
struct DriveStage // Crunch's input stage, before its clipper
{
    using T = typename Lanes<C>::T;
    PoleRun<C> input;
    T operator() (T x) noexcept { return 3.0f * (6.0f * input.highPass (x)); }
    void flush() noexcept { input.flush(); }
};

template <int C, bool WithInput>
struct FirstStage
{
    using T = typename Lanes<C>::T;
    PoleRun<C> input, first;
    float sustain, stageGain;
    T operator() (T x) noexcept
    {
        if constexpr (WithInput)
            return stageGain * first.highPass (sustain * (6.0f * input.highPass (x)));
        else
            return stageGain * first.highPass (sustain * x);
    }
    void flush() noexcept
    {
        if constexpr (WithInput)
            input.flush();
        first.flush();
    }
};

template <int C>
struct MiddleStage
{
    using T = typename Lanes<C>::T;
    PoleRun<C> firstLow, second;
    BlockerRun<C> firstDc;
    float stageGain;
    T operator() (T x) noexcept { return stageGain * second.highPass (firstDc.process (firstLow.lowPass (x))); }
    void flush() noexcept
    {
        firstLow.flush();
        second.flush();
        firstDc.flush();
    }
};

// The last run in two stages, so that one sample's way through the whole run does not hold up the loop: the
// tone stack, and the output filters that end with the frame's output DC blocker and level while the frame
// has opened them to the circuit.
template <int C>
struct ToneStage
{
    using L = Lanes<C>;
    using T = typename L::T;
    PoleRun<C> secondLow;
    BlockerRun<C> secondDc;
    ToneStackRun<C> stack;
    T operator() (T x) noexcept
    {
        const T m = secondDc.process (secondLow.lowPass (x));
        return toFloat (stack.process (L::toDouble (m)));
    }
    // Both lanes in one conversion (each rounded as on its own), zeros above them.
    static T toFloat (typename L::D v) noexcept
    {
#if defined(__SSE2__)
        if constexpr (C == 2)
            return std::bit_cast<T> (_mm_cvtpd_ps (std::bit_cast<__m128d> (v)));
#endif
        return L::toFloat (v);
    }
    void flush() noexcept
    {
        secondLow.flush();
        secondDc.flush();
    }
};

template <int C, bool WithOutputStage>
struct OutputStage
{
    using T = typename Lanes<C>::T;
    PoleRun<C> out;
    BlockerRun<C> outputDc, frameDc;
    float level;
    T operator() (T x) noexcept
    {
        const T v = out.lowPass (outputDc.process (3.0f * x));
        if constexpr (WithOutputStage)
            return level * frameDc.process (v);
        else
            return v;
    }
    void flush() noexcept
    {
        out.flush();
        outputDc.flush();
        if constexpr (WithOutputStage)
            frameDc.flush();
    }
};

template <int C, bool WithOutputStage>
void runCircuit (PedalSwole& p, float* const* data, int numSamples, DcBlocker (&frameDc)[2], float level)
{
    const float stageGain = p.crunch ? 25.0f : 8.0f;
    const auto clipChannels = [&] (AsymAdaaTanh (&clippers)[2], int offset, int length, float asym)
    {
        for (int ch = 0; ch < C; ++ch)
            clippers[ch].process (data[ch] + offset, length, 0.0f, asym);
    };
    MiddleStage<C> middle { PoleRun<C> (p.firstLowPass), PoleRun<C> (p.secondHighPass), BlockerRun<C> (p.firstDcBlockers),
                            stageGain };
    ToneStage<C> tone { PoleRun<C> (p.secondLowPass), BlockerRun<C> (p.secondDcBlockers), ToneStackRun<C> (p.toneStack) };
    OutputStage<C, WithOutputStage> last { PoleRun<C> (p.outputLowPass), BlockerRun<C> (p.outputDcBlockers),
                                           BlockerRun<C> (frameDc), level };
    if (p.crunch)
    {
        DriveStage<C> drive { PoleRun<C> (p.inputStageHighPass) };
        FirstStage<C, false> first { drive.input, PoleRun<C> (p.firstHighPass), p.sustainGain, stageGain };
        runPipeline<C> (data, numSamples,
                        [&] (int s, int offset, int length)
                        {
                            if (s == 0)
                                clipChannels (p.crunchClippers, offset, length, 0.0f);
                            else if (s < 3)
                                clipChannels (s == 1 ? p.firstClippers : p.secondClippers, offset, length, 0.04f);
                        },
                        drive, first, middle, tone, last);
        drive.input.storeTo (p.inputStageHighPass);
        first.first.storeTo (p.firstHighPass);
    }
    else
    {
        FirstStage<C, true> first { PoleRun<C> (p.inputStageHighPass), PoleRun<C> (p.firstHighPass), p.sustainGain, stageGain };
        runPipeline<C> (data, numSamples,
                        [&] (int s, int offset, int length)
                        {
                            if (s < 2)
                                clipChannels (s == 0 ? p.firstClippers : p.secondClippers, offset, length, 0.04f);
                        },
                        first, middle, tone, last);
        first.input.storeTo (p.inputStageHighPass);
        first.first.storeTo (p.firstHighPass);
    }
    middle.firstLow.storeTo (p.firstLowPass);
    middle.second.storeTo (p.secondHighPass);
    middle.firstDc.storeTo (p.firstDcBlockers);
    tone.secondLow.storeTo (p.secondLowPass);
    tone.secondDc.storeTo (p.secondDcBlockers);
    tone.stack.storeTo (p.toneStack);
    last.out.storeTo (p.outputLowPass);
    last.outputDc.storeTo (p.outputDcBlockers);
    if constexpr (WithOutputStage)
        last.frameDc.storeTo (frameDc);
}
#if defined(ZALMOR_WIDE_CIRCUITS)
// The circuit in its wide form (CircuitForms.h).
template <int C, bool WithOutputStage>
ZALMOR_WIDE_CIRCUIT void runCircuitWide (PedalSwole& p, float* const* data, int numSamples, DcBlocker (&frameDc)[2], float level)
{
    runCircuit<C, WithOutputStage> (p, data, numSamples, frameDc, level);
}
#endif

template <int C, bool WithOutputStage>
void runCircuitIn (bool wide, PedalSwole& p, float* const* data, int numSamples, DcBlocker (&frameDc)[2], float level)
{
#if defined(ZALMOR_WIDE_CIRCUITS)
    if (wide)
        return runCircuitWide<C, WithOutputStage> (p, data, numSamples, frameDc, level);
#endif
    (void) wide;
    runCircuit<C, WithOutputStage> (p, data, numSamples, frameDc, level);
}
} // namespace

void PedalSwole::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    using namespace pedalkernels;
    runOnChannels (block, numSamples, numChannels, [this] (auto lanes, float* const* data, int n)
    {
        constexpr int C = decltype (lanes)::value;
        // The frame's output DC blocker and level in the last stage while the frame has opened them (as
        // withOutputStage does), with the same flush as the circuit's own filters.
        if (outputStageOpen)
        {
            runCircuitIn<C, true> (wideForm, *this, data, n, dcBlockers, levelCurrent);
            outputStageApplied = true;
        }
        else
            runCircuitIn<C, false> (wideForm, *this, data, n, dcBlockers, 1.0f);
    });
}
} // namespace zalmor::dsp
