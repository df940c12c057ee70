#pragma once

// The half-band cascade's fused loops (see HalfBandKernels.h). Included only by the two sources that build
// them, each with its own instruction set; everything here is internal to the including source (an unnamed
// namespace), so that the two forms never merge at link time. Nothing here may include JUCE or call an
// inline library function on outside types, for the same reason.

#include "dsp/HalfBandKernels.h"
#include "dsp/Snap.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif
#include <tuple>
#include <utility>

namespace zalmor::dsp::halfband_kernels
{
// Internal to each build of the kernels (an unnamed namespace), so that the two forms never merge.
namespace
{
namespace detail
{
// The pipelines keep every state in a register only if each of their steps is inlined into the loop.
#define ZALMOR_HB_INLINE [[gnu::always_inline]] inline

typedef float V4 __attribute__ ((vector_size (16)));

inline V4 load (const float* p) noexcept
{
    V4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store (float* p, V4 v) noexcept { std::memcpy (p, &v, sizeof v); }

#if defined(__AVX__)
typedef float V8 __attribute__ ((vector_size (32)));

inline V8 join (V4 low, V4 high) noexcept { return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7); }
#endif

// The S allpass sections of one direction of a stage: lanes 0 and 1 are channel 0's direct and delayed
// branch, lanes 2 and 3 channel 1's. JUCE splits the sections as S - S/2 direct and S/2 delayed; section j
// of both branches runs in step j. An odd direct section runs last with coefficient 1 and state 0 in the
// delayed lanes: 1 * x + 0 is x and x - 1 * x is 0, so those lanes pass their value through unchanged.
template <int S>
struct Allpasses
{
    static constexpr int delayed = S / 2, direct = S - delayed, steps = direct;
    V4 a[steps], s[steps];

    explicit Allpasses (const StageView& v) noexcept
    {
        const float* c = v.coefficients;
        for (int j = 0; j < steps; ++j)
        {
            const bool pair = j < delayed;
            const float ad = c[j], al = pair ? c[direct + j] : 1.0f;
            a[j] = V4 { ad, al, ad, al };
            s[j] = V4 { v.states[0][j], pair ? v.states[0][direct + j] : 0.0f, v.states[1][j],
                        pair ? v.states[1][direct + j] : 0.0f };
        }
    }

    // output = alpha * input + state; state = input - alpha * output, section by section.
    ZALMOR_HB_INLINE V4 run (V4 x) noexcept
    {
        for (int j = 0; j < steps; ++j)
        {
            const V4 out = a[j] * x + s[j];
            s[j] = x - a[j] * out;
            x = out;
        }
        return x;
    }

    // The states back with the tiny ones flushed lane by lane by JUCE's rule (on x86: to +0 unless beyond
    // +-1e-8, NaN too), as JUCE flushes every channel's states after every call (a channel that did not run
    // keeps the states flushed when it last did).
    void save (const StageView& v, int numChannels) const noexcept
    {
        typedef int M4 __attribute__ ((vector_size (16)));
        for (int j = 0; j < steps; ++j)
        {
            const M4 keep = (s[j] < -1.0e-8f) | (s[j] > 1.0e-8f);
            const V4 flushed = std::bit_cast<V4> (std::bit_cast<M4> (s[j]) & keep);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                v.states[ch][j] = flushed[2 * ch];
                if (j < delayed)
                    v.states[ch][direct + j] = flushed[2 * ch + 1];
            }
        }
    }
};

// [x0 x0 x2 x2] and [x1 x1 x3 x3]: a stage's even and odd output of each channel as the next stage's input.
inline V4 evens (V4 y) noexcept { return __builtin_shufflevector (y, y, 0, 0, 2, 2); }
inline V4 odds (V4 y) noexcept { return __builtin_shufflevector (y, y, 1, 1, 3, 3); }

template <int S>
struct UpStage : Allpasses<S>
{
    using Allpasses<S>::Allpasses;
};

// The section before the first stage, with Biquad's arithmetic lane by lane in the first stage's input layout
// ([x0 x0 x1 x1]) and its flush (snapToZero's rule) on a predicted branch, off the recurrence.
struct PreSection
{
    V4 b0, b1, b2, a1, a2, s1, s2;

    static V4 lanes (const float (&v)[2]) noexcept { return V4 { v[0], v[0], v[1], v[1] }; }
    static V4 lanesMono (const float (&v)[2]) noexcept { return V4 { v[0], v[0], v[0], v[0] }; }

    PreSection (const PreFilter& f, bool stereo) noexcept
        : b0 (stereo ? lanes (f.b0) : lanesMono (f.b0)), b1 (stereo ? lanes (f.b1) : lanesMono (f.b1)),
          b2 (stereo ? lanes (f.b2) : lanesMono (f.b2)), a1 (stereo ? lanes (f.a1) : lanesMono (f.a1)),
          a2 (stereo ? lanes (f.a2) : lanesMono (f.a2)), s1 (stereo ? lanes (f.s1) : lanesMono (f.s1)),
          s2 (stereo ? lanes (f.s2) : lanesMono (f.s2))
    {
    }

    ZALMOR_HB_INLINE static V4 snap (V4 v) noexcept
    {
        typedef int M4 __attribute__ ((vector_size (16)));
        const M4 bits = std::bit_cast<M4> (v);
        const M4 tiny = std::bit_cast<V4> (bits & 0x7fffffff) < kSnapThreshold;
#if defined(__SSE2__)
        if (__builtin_expect (_mm_movemask_ps (std::bit_cast<__m128> (tiny)) == 0, 1))
            return v;
#endif
        return std::bit_cast<V4> (bits & ~tiny);
    }

    ZALMOR_HB_INLINE V4 process (V4 x) noexcept
    {
        const V4 y = b0 * x + s1;
        s1 = snap (b1 * x - a1 * y + s2);
        s2 = snap (b2 * x - a2 * y);
        return y;
    }

    void save (PreFilter& f, int numChannels) const noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            f.s1[ch] = s1[2 * ch];
            f.s2[ch] = s2[2 * ch];
        }
    }
};

// The cascade as a pipeline over host samples: in step t stage k runs on what stage k - 1 gave in step
// t - 1, that is on host sample t - k (t - k - 1 behind a section before the first stage, which runs on host
// sample t). Within a step no stage waits for another, so the step's work hangs only on the stages' own
// recurrences instead of on the chain through every section of every stage. Each stage still takes its
// inputs in the order of the plain loop, so every sample is the same.
template <bool Stereo, bool Pre, int... S>
struct UpPipeline
{
    static constexpr int K = sizeof... (S);
    static constexpr int P = Pre ? 1 : 0;
    static_assert (K >= 2);
    std::tuple<UpStage<S>...> stages;
    // held[k]: stage k's 1 << k outputs of the last step, for stage k + 1 (k < K - 1).
    V4 held[K - 1][1 << (K - 2)] {};
    // The section's output of the last step, for stage 0.
    V4 filtered {};
    PreSection pre;
    float* out0;
    float* out1;

    template <size_t... I>
    UpPipeline (const StageView* views, std::index_sequence<I...>, float* o0, float* o1, const PreFilter& f) noexcept
        : stages { UpStage<S> (views[I])... }, pre (f, Stereo), out0 (o0), out1 (o1)
    {
    }

    // Stage k >= 1 on the outputs stage k - 1 gave in the last step.
    template <int k>
    ZALMOR_HB_INLINE void stage() noexcept
    {
        auto& st = std::get<k> (stages);
        constexpr int count = 1 << (k - 1);
        for (int m = 0; m < count; ++m)
        {
            const V4 even = st.run (evens (held[k - 1][m]));
            const V4 odd = st.run (odds (held[k - 1][m]));
            if constexpr (k == K - 1)
            {
                store (out0, __builtin_shufflevector (even, odd, 0, 1, 4, 5));
                out0 += 4;
                if constexpr (Stereo)
                {
                    store (out1, __builtin_shufflevector (even, odd, 2, 3, 6, 7));
                    out1 += 4;
                }
            }
            else
            {
                held[k][2 * m] = even;
                held[k][2 * m + 1] = odd;
            }
        }
    }

    // Stage 0 on the host sample x (or on the section's output of the last step).
    ZALMOR_HB_INLINE void first (V4 x) noexcept { held[0][0] = std::get<0> (stages).run (Pre ? filtered : x); }

    ZALMOR_HB_INLINE void section (V4 x) noexcept { filtered = pre.process (x); }

    // A step with every stage busy: the later stages first, each before the one that overwrites its input.
    template <size_t... J>
    ZALMOR_HB_INLINE void full (V4 x, std::index_sequence<J...>) noexcept
    {
        (stage<K - 1 - static_cast<int> (J)>(), ...);
        first (x);
        if constexpr (Pre)
            section (x);
    }

    ZALMOR_HB_INLINE void full (V4 x) noexcept { full (x, std::make_index_sequence<K - 1> {}); }

    // A step at the start or the end of the block, where each stage runs only on host samples 0 to n - 1.
    template <size_t... J>
    ZALMOR_HB_INLINE void edge (int t, int n, V4 x, std::index_sequence<J...>) noexcept
    {
        (((t - (K - 1 - static_cast<int> (J)) - P >= 0 && t - (K - 1 - static_cast<int> (J)) - P < n)
              ? stage<K - 1 - static_cast<int> (J)>()
              : void()),
         ...);
        if (t - P >= 0 && t - P < n)
            first (x);
        if constexpr (Pre)
            if (t < n)
                section (x);
    }

    ZALMOR_HB_INLINE void edge (int t, int n, V4 x) noexcept { edge (t, n, x, std::make_index_sequence<K - 1> {}); }

    template <size_t... I>
    void save (const StageView* views, std::index_sequence<I...>) const noexcept
    {
        (std::get<I> (stages).save (views[I], Stereo ? 2 : 1), ...);
    }
};

template <int... S>
struct UpCascade
{
    template <bool Stereo, bool Pre>
    static void run (const StageView* views, const float* const* input, int n, float* out0, float* out1,
                     PreFilter* preFilter) noexcept
    {
        constexpr auto k = std::make_index_sequence<sizeof... (S)> {};
        constexpr int depth = static_cast<int> (sizeof... (S)) - 1 + (Pre ? 1 : 0);
        static constexpr PreFilter none {};
        UpPipeline<Stereo, Pre, S...> pipe (views, k, out0, out1, Pre ? *preFilter : none);
        const float* in0 = input[0];
        const float* in1 = Stereo ? input[1] : input[0];
        const auto at = [in0, in1] (int t) noexcept
        {
            const float l = in0[t], r = in1[t];
            return V4 { l, l, r, r };
        };
        int t = 0;
        for (; t < depth; ++t)
            pipe.edge (t, n, t < n ? at (t) : V4 {});
        for (; t + 4 <= n; t += 4)
        {
            const V4 l = load (in0 + t), r = Stereo ? load (in1 + t) : l;
            pipe.full (__builtin_shufflevector (l, r, 0, 0, 4, 4));
            pipe.full (__builtin_shufflevector (l, r, 1, 1, 5, 5));
            pipe.full (__builtin_shufflevector (l, r, 2, 2, 6, 6));
            pipe.full (__builtin_shufflevector (l, r, 3, 3, 7, 7));
        }
        for (; t < n; ++t)
            pipe.full (at (t));
        for (; t < n + depth; ++t)
            pipe.edge (t, n, V4 {});
        pipe.save (views, k);
        if constexpr (Pre)
            pipe.pre.save (*preFilter, Stereo ? 2 : 1);
    }

    static void go (const StageView* views, const float* const* input, int numChannels, int n, float* out0,
                    float* out1, PreFilter* pre) noexcept
    {
        if (numChannels > 1)
        {
            if (pre != nullptr)
                run<true, true> (views, input, n, out0, out1, pre);
            else
                run<true, false> (views, input, n, out0, out1, nullptr);
        }
        else if (pre != nullptr)
            run<false, true> (views, input, n, out0, out1, pre);
        else
            run<false, false> (views, input, n, out0, out1, nullptr);
    }
};

// A down stage: its output per channel is half the direct branch's sample plus the delayed branch's previous
// one, (delay + direct) * 0.5 as JUCE computes it. Steps come in pairs where they can: the outputs of an even
// and an odd step then take one sum and one product for both channels, in the next stage's input format.
template <int S>
struct DownStage : Allpasses<S>
{
    V4 last; // the last step's allpass outputs: lanes 1 and 3 hold the delayed branch's pending sample per channel

    explicit DownStage (const StageView& v) noexcept : Allpasses<S> (v), last { 0.0f, v.delay[0], 0.0f, v.delay[1] } {}

    // Both channels' outputs of an even and an odd step, from their allpass outputs ye and yo:
    // [even ch0, odd ch0, even ch1, odd ch1].
    ZALMOR_HB_INLINE V4 combine (V4 ye, V4 yo) noexcept
    {
        const V4 pending = __builtin_shufflevector (last, ye, 1, 5, 3, 7);
        const V4 now = __builtin_shufflevector (ye, yo, 0, 4, 2, 6);
        last = yo;
        return (pending + now) * 0.5f;
    }

    ZALMOR_HB_INLINE V4 stepPair (V4 even, V4 odd) noexcept
    {
        const V4 ye = this->run (even);
        const V4 yo = this->run (odd);
        return combine (ye, yo);
    }

    // One step: lanes 0 and 1 are channel 0's and 1's output.
    ZALMOR_HB_INLINE V4 step (V4 x) noexcept
    {
        const V4 y = this->run (x);
        const V4 out = (__builtin_shufflevector (last, last, 1, 3, 1, 3) + __builtin_shufflevector (y, y, 0, 2, 0, 2)) * 0.5f;
        last = y;
        return out;
    }

    void save (const StageView& v, int numChannels) const noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
            v.delay[ch] = last[2 * ch + 1];
        Allpasses<S>::save (v, numChannels);
    }
};

// The pedal frame's soft limiter, u / sqrt(sqrt(u^4 + 1)), lane by lane: the vector square roots and
// division are the same correctly rounded operations as the scalar ones.
inline V4 softLimit (V4 u) noexcept
{
    const V4 u2 = u * u;
    const V4 one { 1.0f, 1.0f, 1.0f, 1.0f };
#if defined(__SSE2__)
    return u / _mm_sqrt_ps (_mm_sqrt_ps (u2 * u2 + one));
#else
    V4 r = u2 * u2 + one;
    for (int k = 0; k < 4; ++k)
        r[k] = std::sqrt (std::sqrt (r[k]));
    return u / r;
#endif
}

// Reads the last stage's input four samples per channel at a time, through the frame's finish.
template <bool Stereo, Finish F>
struct DownReader
{
    const float* p0;
    const float* p1;
    const float* d0;
    const float* d1;
    V4 mix, rest;

    explicit DownReader (const DownSource& source) noexcept
        : p0 (source.in[0]), p1 (Stereo ? source.in[1] : source.in[0]), d0 (source.dry[0]),
          d1 (Stereo ? source.dry[1] : source.dry[0]), mix { source.mix, source.mix, source.mix, source.mix }
    {
        const float r = 1.0f - source.mix;
        rest = V4 { r, r, r, r };
    }

    V4 finish (const float* p, const float* d) const noexcept
    {
        V4 v = load (p);
        if constexpr (F != Finish::none)
            v = softLimit (v);
        if constexpr (F == Finish::softLimitAndBlend)
            v = mix * v + rest * load (d);
        return v;
    }

#if defined(__AVX__)
    // Both channels' four samples in one eight-lane vector, each lane with the four-lane form's operations.
    static V8 softLimitBoth (V8 u) noexcept
    {
        const V8 u2 = u * u;
        const V8 one { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        return u / _mm256_sqrt_ps (_mm256_sqrt_ps (u2 * u2 + one));
    }

    V8 finishBoth() const noexcept
    {
        V8 v = join (load (p0), load (p1));
        v = softLimitBoth (v);
        if constexpr (F == Finish::softLimitAndBlend)
            v = join (mix, mix) * v + join (rest, rest) * join (load (d0), load (d1));
        return v;
    }
#endif

    // [x0 x1 y0 y1] and [x2 x3 y2 y3] of channels x and y.
    ZALMOR_HB_INLINE void next (V4& first, V4& second) noexcept
    {
        V4 l, r;
#if defined(__AVX__)
        if constexpr (Stereo && F != Finish::none)
        {
            const V8 both = finishBoth();
            l = __builtin_shufflevector (both, both, 0, 1, 2, 3);
            r = __builtin_shufflevector (both, both, 4, 5, 6, 7);
        }
        else
#endif
        {
            l = finish (p0, d0);
            r = Stereo ? finish (p1, d1) : l;
        }
        first = __builtin_shufflevector (l, r, 0, 1, 4, 5);
        second = __builtin_shufflevector (l, r, 2, 3, 6, 7);
        p0 += 4;
        p1 += Stereo ? 4 : 0;
        if constexpr (F == Finish::softLimitAndBlend)
        {
            d0 += 4;
            d1 += Stereo ? 4 : 0;
        }
    }
};

// The correctly rounded square roots of every width this build has.
#if defined(__AVX512F__)
typedef float V16 __attribute__ ((vector_size (64)));
inline V16 squareRoot (V16 x) noexcept { return _mm512_sqrt_ps (x); }
#endif
#if defined(__AVX__)
inline V8 squareRoot (V8 x) noexcept { return _mm256_sqrt_ps (x); }
#endif

inline V4 squareRoot (V4 x) noexcept
{
#if defined(__SSE2__)
    return _mm_sqrt_ps (x);
#else
    for (int k = 0; k < 4; ++k)
        x[k] = std::sqrt (x[k]);
    return x;
#endif
}

// The finish of the vector of samples at p + i (dry at d + i).
template <typename V, Finish F>
inline V finishVector (const float* p, const float* d, int i, float mix, float rest) noexcept
{
    V u;
    std::memcpy (&u, p + i, sizeof u);
    const V u2 = u * u;
    V v = u / squareRoot (squareRoot (u2 * u2 + 1.0f));
    if constexpr (F == Finish::softLimitAndBlend)
    {
        V dry;
        std::memcpy (&dry, d + i, sizeof dry);
        v = mix * v + rest * dry;
    }
    return v;
}

// Of every four samples of channels l and r, [l0 l1 r0 r1] (low) and [l2 l3 r2 r3] (high): the input
// pairs of the last stage, laid out so that its steps just load them.
inline V4 pairsLow (V4 l, V4 r) noexcept { return __builtin_shufflevector (l, r, 0, 1, 4, 5); }
inline V4 pairsHigh (V4 l, V4 r) noexcept { return __builtin_shufflevector (l, r, 2, 3, 6, 7); }
#if defined(__AVX__)
inline V8 pairsLow (V8 l, V8 r) noexcept { return __builtin_shufflevector (l, r, 0, 1, 8, 9, 4, 5, 12, 13); }
inline V8 pairsHigh (V8 l, V8 r) noexcept { return __builtin_shufflevector (l, r, 2, 3, 10, 11, 6, 7, 14, 15); }
#endif
#if defined(__AVX512F__)
inline V16 pairsLow (V16 l, V16 r) noexcept
{
    return __builtin_shufflevector (l, r, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
}
inline V16 pairsHigh (V16 l, V16 r) noexcept
{
    return __builtin_shufflevector (l, r, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
}
#endif

// The main loop's reader: four host samples' worth of the last stage's input (Count samples per channel)
// finished at once in the widest vectors this build has (the limiter's square roots and division cost about
// as much in sixteen lanes as in four, and here every lane is a sample of its own; each lane takes the
// four-lane form's operations), then handed out as DownReader hands them out. Two buffers: while the steps
// read one group, the next is finished into the other a part at a time between them, so that the divider's
// work runs beside the stages' recurrences instead of in bursts they wait for.
template <bool Stereo, Finish F, int Count>
struct BatchReader
{
#if defined(__AVX512F__)
    using W = V16;
#elif defined(__AVX__)
    using W = V8;
#else
    using W = V4;
#endif
    static constexpr int lanes = static_cast<int> (sizeof (W) / sizeof (float));
    static constexpr int parts = Count / lanes;
    static_assert (F != Finish::none && Count % lanes == 0);
    const float* p0;
    const float* p1;
    const float* d0;
    const float* d1;
    float mix, rest;
    alignas (64) float low[2][Count];
    alignas (64) float high[2][Count];
    float* readLow = low[0];
    float* readHigh = high[0];
    float* fillLow = low[1];
    float* fillHigh = high[1];
    int k = 0;

    explicit BatchReader (const DownSource& source) noexcept
        : p0 (source.in[0]), p1 (Stereo ? source.in[1] : source.in[0]), d0 (source.dry[0]),
          d1 (Stereo ? source.dry[1] : source.dry[0]), mix (source.mix), rest (1.0f - source.mix)
    {
    }

    // A unit is one channel's vector of a part (both channels of a part are units 2j and 2j + 1 in stereo); the
    // first channel's waits in pending for the second's.
    static constexpr int units = parts * (Stereo ? 2 : 1);
    W pending {};

    // Units From to To - 1 of the group at p0 (p1) into the buffer being filled.
    template <int From, int To>
    ZALMOR_HB_INLINE void fillParts() noexcept
    {
        for (int u = From; u < To; ++u)
        {
            const int i = (Stereo ? u / 2 : u) * lanes;
            if (Stereo && u % 2 == 0)
            {
                pending = finishVector<W, F> (p0, d0, i, mix, rest);
                continue;
            }
            const W l = Stereo ? pending : finishVector<W, F> (p0, d0, i, mix, rest);
            const W r = Stereo ? finishVector<W, F> (p1, d1, i, mix, rest) : l;
            const W lo = pairsLow (l, r), hi = pairsHigh (l, r);
            std::memcpy (fillLow + i, &lo, sizeof lo);
            std::memcpy (fillHigh + i, &hi, sizeof hi);
        }
    }

    // The filled group becomes the one read; the next group is the one after it.
    ZALMOR_HB_INLINE void turn() noexcept
    {
        p0 += Count;
        p1 += Stereo ? Count : 0;
        if constexpr (F == Finish::softLimitAndBlend)
        {
            d0 += Count;
            d1 += Stereo ? Count : 0;
        }
        std::swap (fillLow, readLow);
        std::swap (fillHigh, readHigh);
        k = 0;
    }

    ZALMOR_HB_INLINE void next (V4& first, V4& second) noexcept
    {
        first = load (readLow + k);
        second = load (readHigh + k);
        k += 4;
    }
};

// The way down as a pipeline over host samples, as the way up: stage K - 1 reads host sample t's oversampled
// samples in step t, and stage k runs on what stage k + 1 gave in the step before, that is on host sample
// t - (K - 1 - k); stage 0's output is host sample t - (K - 1). Each stage takes its inputs in the order of
// the plain loop, so every sample is the same.
template <bool Stereo, int... S>
struct DownPipeline
{
    static constexpr int K = sizeof... (S);
    static_assert (K >= 2);
    std::tuple<DownStage<S>...> stages;
    // held[k]: stage k's 1 << k input pairs, given by stage k + 1 in the last step (k < K - 1).
    V4 held[K - 1][1 << (K - 2)] {};

    template <size_t... I>
    DownPipeline (const StageView* views, std::index_sequence<I...>) noexcept : stages { DownStage<S> (views[I])... }
    {
    }

    // Stage k on its input pairs into the pairs of stage k - 1, or (k = 0) the host sample of both channels in
    // lanes 0 and 1.
    template <int k>
    ZALMOR_HB_INLINE V4 stage() noexcept
    {
        auto& st = std::get<k> (stages);
        if constexpr (k == 0)
            return st.step (held[0][0]);
        else
        {
            for (int m = 0; m < (1 << (k - 1)); ++m)
                held[k - 1][m] = st.stepPair (held[k][2 * m], held[k][2 * m + 1]);
            return V4 {};
        }
    }

    // Stage K - 1 on the next host sample's oversampled samples.
    template <typename Reader>
    ZALMOR_HB_INLINE void top (Reader& reader) noexcept
    {
        auto& st = std::get<K - 1> (stages);
        for (int m = 0; m < (1 << (K - 2)); ++m)
        {
            V4 a, b;
            reader.next (a, b);
            held[K - 2][m] = st.stepPair (a, b);
        }
    }

    // A step with every stage busy, each stage before the one that overwrites its input; returns stage 0's
    // output, or (Raw) its allpass outputs for stage 0's combine with those of the next step.
    template <bool Raw, typename Reader, size_t... J>
    ZALMOR_HB_INLINE V4 full (Reader& reader, std::index_sequence<J...>) noexcept
    {
        const V4 y = Raw ? std::get<0> (stages).run (held[0][0]) : stage<0>();
        (stage<1 + static_cast<int> (J)>(), ...);
        top (reader);
        return y;
    }

    template <bool Raw = false, typename Reader>
    ZALMOR_HB_INLINE V4 full (Reader& reader) noexcept
    {
        return full<Raw> (reader, std::make_index_sequence<K - 2> {});
    }

    // A step at the start or the end of the block, where stage k runs only on host samples 0 to n - 1.
    template <bool Stereo_, typename Reader, size_t... J>
    ZALMOR_HB_INLINE void edge (int t, int n, Reader& reader, float* out0, float* out1, std::index_sequence<J...>) noexcept
    {
        if (const int i = t - (K - 1); i >= 0 && i < n)
        {
            const V4 y = stage<0>();
            out0[i] = y[0];
            if constexpr (Stereo_)
                out1[i] = y[1];
        }
        ((t - (K - 2 - static_cast<int> (J)) >= 0 && t - (K - 2 - static_cast<int> (J)) < n
              ? static_cast<void> (stage<1 + static_cast<int> (J)>())
              : void()),
         ...);
        if (t < n)
            top (reader);
    }

    template <size_t... I>
    void save (const StageView* views, std::index_sequence<I...>) const noexcept
    {
        (std::get<I> (stages).save (views[I], Stereo ? 2 : 1), ...);
    }
};

// Four host samples of both channels, as two pairs of stage 0's combine, stored at out0 and out1.
template <bool Stereo>
inline void storeFour (V4 first, V4 second, float* out0, float* out1) noexcept
{
    store (out0, __builtin_shufflevector (first, second, 0, 1, 4, 5));
    if constexpr (Stereo)
        store (out1, __builtin_shufflevector (first, second, 2, 3, 6, 7));
}

template <Finish F, int... S>
struct DownCascade
{
    static constexpr int K = static_cast<int> (sizeof... (S));

    template <bool Stereo>
    static void run (const StageView* views, const DownSource& source, int n, float* const* output) noexcept
    {
        constexpr auto k = std::make_index_sequence<sizeof... (S)> {};
        constexpr auto middle = std::make_index_sequence<sizeof... (S) - 2> {};
        constexpr int depth = K - 1;
        DownPipeline<Stereo, S...> pipe (views, k);
        DownReader<Stereo, F> reader (source);
        float* out0 = output[0];
        float* out1 = Stereo ? output[1] : nullptr;
        int t = 0;
        for (; t < depth; ++t)
            pipe.template edge<Stereo> (t, n, reader, out0, out1, middle);
        // Steady steps four at a time; their outputs are host samples t - depth to t + 3 - depth. before (step)
        // runs ahead of each step.
        const auto four = [&] (auto& r, auto&& before) noexcept
        {
            auto& last = std::get<0> (pipe.stages);
            before (std::integral_constant<int, 0> {});
            const V4 y0 = pipe.template full<true> (r);
            before (std::integral_constant<int, 1> {});
            const V4 y1 = pipe.template full<true> (r);
            const V4 first = last.combine (y0, y1);
            before (std::integral_constant<int, 2> {});
            const V4 y2 = pipe.template full<true> (r);
            before (std::integral_constant<int, 3> {});
            const V4 y3 = pipe.template full<true> (r);
            storeFour<Stereo> (first, last.combine (y2, y3), out0 + t - depth, Stereo ? out1 + t - depth : nullptr);
        };
        if constexpr (F == Finish::none)
            for (; t + 4 <= n; t += 4)
                four (reader, [] (auto) noexcept {});
        else if (t + 4 <= n)
        {
            // The limiter's samples four host samples at a time, each group finished while the steps run
            // through the one before it.
            using Batch = BatchReader<Stereo, F, 4 * (1 << K)>;
            Batch batch (source);
            batch.p0 = reader.p0;
            batch.p1 = reader.p1;
            batch.d0 = reader.d0;
            batch.d1 = reader.d1;
            batch.template fillParts<0, Batch::units>();
            batch.turn();
            for (; t + 4 <= n; t += 4)
            {
                if (t + 8 <= n)
                {
                    four (batch, [&] (auto step) noexcept
                    {
                        constexpr int s = decltype (step)::value;
                        batch.template fillParts<s * Batch::units / 4, (s + 1) * Batch::units / 4>();
                    });
                    batch.turn();
                }
                else
                    four (batch, [] (auto) noexcept {});
            }
            reader.p0 = batch.p0;
            reader.p1 = batch.p1;
            reader.d0 = batch.d0;
            reader.d1 = batch.d1;
        }
        for (; t < n; ++t)
        {
            const V4 y = pipe.full (reader);
            out0[t - depth] = y[0];
            if constexpr (Stereo)
                out1[t - depth] = y[1];
        }
        for (; t < n + depth; ++t)
            pipe.template edge<Stereo> (t, n, reader, out0, out1, middle);
        pipe.save (views, k);
    }

    static void go (const StageView* views, const DownSource& source, int numChannels, int n,
                    float* const* output) noexcept
    {
        if (numChannels > 1)
            run<true> (views, source, n, output);
        else
            run<false> (views, source, n, output);
    }
};

template <int... S>
constexpr bool matches (const int* counts, int stages) noexcept
{
    constexpr int expected[] = { S... };
    if (stages != static_cast<int> (sizeof... (S)))
        return false;
    for (int k = 0; k < stages; ++k)
        if (counts[k] != expected[k])
            return false;
    return true;
}

// The cascades the pedals (x4 and x8) and the boost (x4) are built with at JUCE's maximum quality.
UpKernel findUp (const int* counts, int stages) noexcept
{
    if (matches<7, 5> (counts, stages))
        return &UpCascade<7, 5>::go;
    if (matches<7, 5, 4> (counts, stages))
        return &UpCascade<7, 5, 4>::go;
    return nullptr;
}

template <int... S>
DownKernel downFor (Finish finish) noexcept
{
    switch (finish)
    {
        case Finish::softLimit: return &DownCascade<Finish::softLimit, S...>::go;
        case Finish::softLimitAndBlend: return &DownCascade<Finish::softLimitAndBlend, S...>::go;
        case Finish::none: break;
    }
    return &DownCascade<Finish::none, S...>::go;
}

DownKernel findDown (const int* counts, int stages, Finish finish) noexcept
{
    if (matches<6, 4> (counts, stages))
        return downFor<6, 4> (finish);
    if (matches<6, 4, 3> (counts, stages))
        return downFor<6, 4, 3> (finish);
    return nullptr;
}
#undef ZALMOR_HB_INLINE
} // namespace detail
} // namespace
} // namespace zalmor::dsp::halfband_kernels
