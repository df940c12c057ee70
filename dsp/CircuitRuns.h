#pragma once

// The pedal circuits' filter runs (PedalKernels.h, with their arithmetic and their flush of tiny states on every
// sample) arranged for the circuits' loops: spans of samples, the frame's output stage kept in registers, flat
// sections skipped where that gives the same samples, and the loops around the clippers pipelined over the
// block. The flush stays on every sample: a circuit that flushed once per span gave outputs that differ from
// the per-sample flush by less than the threshold, but a hard clipper further on (in the same pedal or the
// next) turns such differences into audible ones. Audio thread, no allocation.

#include "dsp/PedalKernels.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace zalmor::dsp::circuits
{
using pedalkernels::Lanes;
using pedalkernels::snapOf;

// Samples per span of a loop (between two calls of its flush, which the runs no longer need).
inline constexpr int kSpan = 32;

// Every sample (or pair) in turn replaced by f (v), with flush() after every span.
template <int C, typename F, typename Flush>
void mapInSpans (float* const* data, int numSamples, F&& f, Flush&& flush) noexcept
{
    for (int start = 0; start < numSamples; start += kSpan)
    {
        float* span[2] = { data[0] + start, C > 1 ? data[1] + start : nullptr };
        Lanes<C>::map (span, std::min (kSpan, numSamples - start), f);
        flush();
    }
}

// One loop of a circuit for runPipelined: f (v) for every sample, flush() for the runs it uses.
template <typename F, typename Flush>
struct Stage
{
    F f;
    Flush flush;
};

template <typename F, typename Flush>
Stage<F, Flush> stage (F f, Flush flush)
{
    return { f, flush };
}

// Two channels' samples [i, end) of every stage, four at a time: each stage's four pairs read and written
// at once (interleaved and taken apart in registers, as Lanes<2>::map does), the stages' samples in turn.
template <std::size_t... I, typename... Stages>
void togetherInFours (float* const* data, const int* starts, int& i, int end, std::index_sequence<I...>,
                      Stages&... stages) noexcept
{
#if defined(__SSE2__)
    using T = typename Lanes<2>::T;
    struct Four
    {
        T v[4];
    };
    const __m128 zero = _mm_setzero_ps();
    const auto read = [&] (int at)
    {
        const __m128 l = _mm_loadu_ps (data[0] + at), r = _mm_loadu_ps (data[1] + at);
        const __m128 first = _mm_unpacklo_ps (l, r), second = _mm_unpackhi_ps (l, r);
        return Four { { std::bit_cast<T> (_mm_movelh_ps (first, zero)), std::bit_cast<T> (_mm_movehl_ps (zero, first)),
                        std::bit_cast<T> (_mm_movelh_ps (second, zero)), std::bit_cast<T> (_mm_movehl_ps (zero, second)) } };
    };
    const auto write = [&] (int at, const Four& y)
    {
        const __m128 a = _mm_movelh_ps (std::bit_cast<__m128> (y.v[0]), std::bit_cast<__m128> (y.v[1]));
        const __m128 b = _mm_movelh_ps (std::bit_cast<__m128> (y.v[2]), std::bit_cast<__m128> (y.v[3]));
        _mm_storeu_ps (data[0] + at, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (data[1] + at, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
    };
    for (; i + 4 <= end; i += 4)
    {
        Four x[] = { read (starts[I] + i)... };
        for (int k = 0; k < 4; ++k)
            ((x[I].v[k] = stages.f (x[I].v[k])), ...);
        (write (starts[I] + i, x[I]), ...);
    }
#else
    (void) data, (void) starts, (void) i, (void) end;
    ((void) stages, ...);
#endif
}

// A circuit's loops over the block in chunks of K samples, as if each ran over the whole block in turn with
// between (s, data, n) (the clippers after loop s) in between: loop s takes a chunk once loop s - 1 and the
// clipper after it are done with it, so every loop sees the same samples in the same order. Each loop is
// bound by the latency of its own recurrences, not by its operations; in the steady state all loops run in one
// loop, each on its own chunk (loop s on chunk t - s), and their recurrences overlap instead of following one
// another. A clipper's block form over a chunk gives the same samples as over the whole block.
template <int C, int K, typename Between, typename... Stages>
void runPipelined (float* const* data, int numSamples, Between&& between, Stages&... stages)
{
    using L = Lanes<C>;
    constexpr int numStages = static_cast<int> (sizeof...(Stages));
    const int numChunks = (numSamples + K - 1) / K;
    const auto chunkStart = [] (int chunk) { return chunk * K; };
    const auto chunkLength = [&] (int chunk) { return std::min (K, numSamples - chunk * K); };
    const auto chunkData = [&] (int chunk, float* (&out)[2])
    {
        out[0] = data[0] + chunkStart (chunk);
        out[1] = C > 1 ? data[1] + chunkStart (chunk) : nullptr;
    };
    // Loop s alone over samples [from, to) of its chunk.
    const auto runAlone = [&] (auto& loop, int chunk, int from, int to)
    {
        float* d[2];
        chunkData (chunk, d);
        float* part[2] = { d[0] + from, C > 1 ? d[1] + from : nullptr };
        mapInSpans<C> (part, to - from, loop.f, loop.flush);
    };
    const auto forStage = [&]<std::size_t... I> (std::index_sequence<I...>, int s, auto&& action)
    {
        ((static_cast<int> (I) == s ? action (stages) : void()), ...);
    };
    const auto indices = std::make_index_sequence<sizeof...(Stages)> {};

    for (int t = 0; t < numChunks + numStages - 1; ++t)
    {
        const int first = std::max (0, t - numChunks + 1), last = std::min (numStages - 1, t);
        if (first == 0 && last == numStages - 1)
        {
            // Every loop has a chunk: loop s on chunk t - s, together over the length they share.
            const int shared = chunkLength (t); // the newest chunk is the only one that may be short
            int starts[numStages];
            for (int s = 0; s < numStages; ++s)
                starts[s] = chunkStart (t - s);
            for (int span = 0; span < shared; span += kSpan)
            {
                const int end = std::min (shared, span + kSpan);
                int i = span;
                if constexpr (C == 2)
                    togetherInFours (data, starts, i, end, indices, stages...);
                for (; i < end; ++i)
                {
                    int s = 0;
                    ((L::store (data, starts[s] + i, stages.f (L::load (data, starts[s] + i))), ++s), ...);
                }
                (stages.flush(), ...);
            }
            for (int s = 1; s < numStages; ++s)
                if (shared < K)
                    forStage (indices, s, [&] (auto& loop) { runAlone (loop, t - s, shared, K); });
        }
        else
            for (int s = last; s >= first; --s)
                forStage (indices, s, [&] (auto& loop) { runAlone (loop, t - s, 0, chunkLength (t - s)); });

        for (int s = first; s <= std::min (last, numStages - 2); ++s)
        {
            float* d[2];
            chunkData (t - s, d);
            between (s, d, chunkLength (t - s));
        }
    }
}

// Calls f.template operator()<flags...>() with the given run-time flags as template arguments.
template <bool... Given, typename F, typename... Flags>
void withFlags (F&& f, Flags... flags)
{
    if constexpr (sizeof...(Flags) == 0)
        f.template operator()<Given...>();
    else
        [&] (bool first, auto... rest)
        {
            if (first)
                withFlags<Given..., true> (f, rest...);
            else
                withFlags<Given..., false> (f, rest...);
        }(flags...);
}

// The samples of a wavefront's two loops (a and b, each C channels), read and written one step at a time.
template <int C>
struct StepIo
{
    using L = Lanes<C>;
    using T = typename L::T;
    float* const* a;
    float* const* b;
    T loadA (int i) const noexcept { return L::load (a, i); }
    T loadB (int i) const noexcept { return L::load (b, i); }
    void storeA (int i, T v) const noexcept { L::store (a, i, v); }
    void storeB (int i, T v) const noexcept { L::store (b, i, v); }
};

#if defined(__SSE2__)
// Two channels' samples of four steps at a time: each loop's four inputs read at once before the steps (the two
// channels interleaved in registers, as Lanes<2>::map does) and its four outputs written at once after them.
// Step k of the four reads the input it would have read, and its output goes where it would have gone.
struct FourStepIo
{
    using T = typename Lanes<2>::T;
    T xa[4], xb[4], ya[4], yb[4];
    int k = 0, atA = 0, atB = 0;

    static void read (float* const* data, int at, T (&x)[4]) noexcept
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 l = _mm_loadu_ps (data[0] + at), r = _mm_loadu_ps (data[1] + at);
        const __m128 lo = _mm_unpacklo_ps (l, r), hi = _mm_unpackhi_ps (l, r);
        x[0] = std::bit_cast<T> (_mm_movelh_ps (lo, zero));
        x[1] = std::bit_cast<T> (_mm_movehl_ps (zero, lo));
        x[2] = std::bit_cast<T> (_mm_movelh_ps (hi, zero));
        x[3] = std::bit_cast<T> (_mm_movehl_ps (zero, hi));
    }
    static void write (float* const* data, int at, const T (&y)[4]) noexcept
    {
        const __m128 lo = _mm_movelh_ps (std::bit_cast<__m128> (y[0]), std::bit_cast<__m128> (y[1]));
        const __m128 hi = _mm_movelh_ps (std::bit_cast<__m128> (y[2]), std::bit_cast<__m128> (y[3]));
        _mm_storeu_ps (data[0] + at, _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (data[1] + at, _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    T loadA (int) const noexcept { return xa[k]; }
    T loadB (int) const noexcept { return xb[k]; }
    void storeA (int i, T v) noexcept
    {
        ya[k] = v;
        atA = i - k;
    }
    void storeB (int i, T v) noexcept
    {
        yb[k] = v;
        atB = i - k;
    }
};
#endif

// A loop of four phases over n samples as a wavefront: step.template operator()<p1, p2, p3, p4> (i, io) for i in
// [0, n + 3), where phase k takes sample i - k + 1 and is on while that sample is in [0, n) (so a step runs its
// phases last first: each reads what the one before it left in the previous step). Phase 1 reads its sample
// through io.loadA (i) or io.loadB (i), the last phase of each loop writes through io.storeA or io.storeB; `first`
// and `second` say which of the loops a and b run.
template <int C, bool first, bool second, typename Step>
void wavefront4 (float* const* a, float* const* b, int n, Step&& step)
{
    const StepIo<C> direct { a, b };
    const auto edge = [&] (int i)
    {
        withFlags ([&]<bool p1, bool p2, bool p3, bool p4>() { step.template operator()<p1, p2, p3, p4> (i, direct); },
                   i < n, i >= 1 && i <= n, i >= 2 && i <= n + 1, i >= 3 && i <= n + 2);
    };
    int i = 0;
    for (; i < std::min (3, n + 3); ++i)
        edge (i);
#if defined(__SSE2__)
    if constexpr (C == 2)
        for (; i + 4 <= n; i += 4)
        {
            FourStepIo io;
            if constexpr (first)
                FourStepIo::read (a, i, io.xa);
            if constexpr (second)
                FourStepIo::read (b, i, io.xb);
            for (io.k = 0; io.k < 4; ++io.k)
                step.template operator()<true, true, true, true> (i + io.k, io);
            if constexpr (first)
                FourStepIo::write (a, io.atA, io.ya);
            if constexpr (second)
                FourStepIo::write (b, io.atB, io.yb);
        }
#endif
    for (; i < n; ++i)
        step.template operator()<true, true, true, true> (i, direct);
    for (; i < n + 3; ++i)
        edge (i);
}

// A circuit of two loops around a clipper, as runPipelined runs them, for a `pair` that takes both loops' samples
// in one step: pair.template run<true, true> (a, b, n) runs the first loop over a[0, n) and the second over
// b[0, n) side by side (a and b point to each channel's samples), run<true, false> (a, ..., n) and
// run<false, true> (..., b, n) one of them (at the pipeline's two ends). Each loop still sees its samples in
// order, so every sample is the same.
template <int C, int K, typename Between, typename Pair>
void runPipelinedPair (float* const* data, int numSamples, Between&& between, Pair& pair)
{
    const int numChunks = (numSamples + K - 1) / K;
    const auto length = [&] (int chunk) { return std::min (K, numSamples - chunk * K); };
    const auto at = [&] (int offset, float* (&out)[2])
    {
        out[0] = data[0] + offset;
        out[1] = C > 1 ? data[1] + offset : nullptr;
    };
    float* a[2];
    float* b[2];
    for (int t = 0; t <= numChunks; ++t)
    {
        if (t == 0)
        {
            at (0, a);
            pair.template run<true, false> (a, a, length (0));
        }
        else if (t < numChunks)
        {
            const int shared = length (t);
            at (t * K, a);
            at ((t - 1) * K, b);
            pair.template run<true, true> (a, b, shared);
            if (shared < K)
            {
                at ((t - 1) * K + shared, b);
                pair.template run<false, true> (b, b, K - shared);
            }
        }
        else
        {
            at ((t - 1) * K, b);
            pair.template run<false, true> (b, b, length (t - 1));
        }
        if (t < numChunks)
        {
            at (t * K, a);
            between (0, a, length (t));
        }
    }
}

// The flush of tiny states, as the filter runs do it on every sample.
struct FlushEvery
{
    template <typename T>
    T operator() (T v) const noexcept
    {
        return snapOf (v);
    }
};

// In place of the flush: passes every state on unchanged and keeps the least magnitude it saw, so that a run can
// tell afterwards whether the flush would have changed any of them (a magnitude below the threshold, zero
// included). Two abs-and-min operations per state beside the recurrence instead of a test and a branch.
template <int C>
struct WatchForTiny
{
    using T = typename Lanes<C>::T;
    T least = Lanes<C>::gather ([] (int) { return 1.0f; });

    T operator() (T v) noexcept
    {
        least = leastOf (pedalkernels::absOf (v), least);
        return v;
    }

    // Whether any state seen was one the flush changes (lanes 2 and 3 of the two-channel form carry nothing).
    bool sawTiny() const noexcept
    {
        if constexpr (C == 1)
            return least < kSnapThreshold;
        else
        {
#if defined(__SSE2__)
            return (_mm_movemask_ps (_mm_cmplt_ps (std::bit_cast<__m128> (least), _mm_set1_ps (kSnapThreshold))) & 3) != 0;
#else
            return least[0] < kSnapThreshold || least[1] < kSnapThreshold;
#endif
        }
    }

private:
    // a < b ? a : b (a NaN gives b: a NaN is never tiny).
    static float leastOf (float a, float b) noexcept { return a < b ? a : b; }
    static pedalkernels::Stereo leastOf (pedalkernels::Stereo a, pedalkernels::Stereo b) noexcept
    {
#if defined(__SSE2__)
        return std::bit_cast<pedalkernels::Stereo> (_mm_min_ps (std::bit_cast<__m128> (a), std::bit_cast<__m128> (b)));
#else
        return a < b ? a : b;
#endif
    }
};

// The filter runs' steps with the flush given (FlushEvery, or a WatchForTiny): the same arithmetic as their own.
template <int C, typename Flush>
typename Lanes<C>::T lowPass (pedalkernels::OnePoleRun<C>& p, typename Lanes<C>::T x, Flush& flush) noexcept
{
    p.state = flush (p.state * p.keep + p.coef * x);
    return p.state;
}

template <int C, typename Flush>
typename Lanes<C>::T lowPass (pedalkernels::OnePoleCopy<C>& p, typename Lanes<C>::T x, Flush& flush) noexcept
{
    p.state = flush (p.state + (x - p.state) * p.coef);
    return p.state;
}

template <int C, typename Flush>
typename Lanes<C>::T process (pedalkernels::BiquadRun<C>& q, typename Lanes<C>::T x, Flush& flush) noexcept
{
    const auto y = q.b0 * x + q.s1;
    q.s1 = flush (q.b1 * x - q.a1 * y + q.s2);
    q.s2 = flush (q.b2 * x - q.a2 * y);
    return y;
}

template <int C, typename Flush>
typename Lanes<C>::T process (pedalkernels::DcRun<C>& d, typename Lanes<C>::T x, Flush& flush) noexcept
{
    const auto y = flush ((x - d.x1) + d.pole * d.y1);
    d.x1 = x;
    d.y1 = y;
    return y;
}

// Runs pair.template runWith<first, second> (a, b, n, flush) (a and b as for runPipelinedPair, n <= K) with the
// flush of tiny states put off: with a WatchForTiny first, and only where that saw a state the flush would have
// changed, again from the same states and samples with the flush on every sample. Either way every sample is
// the one of the flush on every sample. Where a state already is tiny or zero (silence, a tail, the start) the
// run takes the flush on every sample at once. pair.eachState (f) calls f on each of the Pair::numStates states
// of the pair's filters.
template <int C, int K, bool first, bool second, typename Pair>
void runFlushPutOff (Pair& pair, float* const* a, float* const* b, int n) noexcept
{
    using T = typename Lanes<C>::T;
    FlushEvery every;
    WatchForTiny<C> atStart;
    pair.eachState ([&] (T& v) { atStart (v); });
    if (atStart.sawTiny())
    {
        pair.template runWith<first, second> (a, b, n, every);
        return;
    }
    // The samples the run overwrites and the states it starts from, for the run again.
    float saved[2][2][K];
    const auto copy = [n] (const float* from, float* to)
    {
        int i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (to + i, _mm_loadu_ps (from + i));
#endif
        for (; i < n; ++i)
            to[i] = from[i];
    };
    for (int ch = 0; ch < C; ++ch)
    {
        if constexpr (first)
            copy (a[ch], saved[0][ch]);
        if constexpr (second)
            copy (b[ch], saved[1][ch]);
    }
    T states[Pair::numStates];
    {
        int k = 0;
        pair.eachState ([&] (T& v) { states[k++] = v; });
    }
    WatchForTiny<C> watch;
    pair.template runWith<first, second> (a, b, n, watch);
    if (__builtin_expect (! watch.sawTiny(), 1))
        return;
    {
        int k = 0;
        pair.eachState ([&] (T& v) { v = states[k++]; });
    }
    for (int ch = 0; ch < C; ++ch)
    {
        if constexpr (first)
            copy (saved[0][ch], a[ch]);
        if constexpr (second)
            copy (saved[1][ch], b[ch]);
    }
    pair.template runWith<first, second> (a, b, n, every);
}

// The filter runs with the flush hook the loops call after every span (nothing to do: they flush on every
// sample).
template <int C>
struct Pole : pedalkernels::OnePoleRun<C>
{
    using pedalkernels::OnePoleRun<C>::OnePoleRun;
    void flush() const noexcept {}
};

template <int C>
struct PoleCopy : pedalkernels::OnePoleCopy<C>
{
    using pedalkernels::OnePoleCopy<C>::OnePoleCopy;
    void flush() const noexcept {}
};

template <int C>
struct Section : pedalkernels::BiquadRun<C>
{
    using pedalkernels::BiquadRun<C>::BiquadRun;
    void flush() const noexcept {}
};

template <int C>
struct Dc : pedalkernels::DcRun<C>
{
    using pedalkernels::DcRun<C>::DcRun;
    void flush() const noexcept {}
};

// A section whose numerator equals its denominator and whose states are zero passes its input through
// unchanged and keeps its states at zero (b1 x - a1 x is exactly zero), so a circuit may skip it: the same
// samples. The circuits' shelves and peaks at 0 dB are such sections.
template <int C>
bool isFlat (const Biquad (&q)[2]) noexcept
{
    for (int ch = 0; ch < C; ++ch)
        if (! (q[ch].b0 == 1.0f && q[ch].b1 == q[ch].a1 && q[ch].b2 == q[ch].a2 && q[ch].s1 == 0.0f && q[ch].s2 == 0.0f))
            return false;
    return true;
}

// Stands for a flat section.
template <int C>
struct Through
{
    using T = typename Lanes<C>::T;
    T process (T x) const noexcept { return x; }
    void flush() const noexcept {}
};

// body (sections...) with a Section for each of the given filters, or with a Through for each where all of
// them are flat; the sections' states go back afterwards.
template <int C, typename Body, typename... Filters>
void withSectionsOrThrough (Body&& body, Filters&... filters)
{
    if ((isFlat<C> (filters) && ...))
        [&] (auto... throughs) { body (throughs...); }(((void) filters, Through<C> {})...);
    else
    {
        [&] (auto... sections)
        {
            body (sections...);
            (sections.storeTo (filters), ...);
        }(Section<C> (filters)...);
    }
}

// Flushes each of the runs.
template <typename... Runs>
void flushAll (Runs&... runs) noexcept
{
    (runs.flush(), ...);
}

// The frame's output DC blocker and level in a circuit's last loop (as pedalkernels::withOutputStage). The
// circuit runs a local copy and hands it back, so that the blocker's state stays in a register (through a
// reference, every store to the block could alias it).
template <int C>
struct OutputFinish
{
    using T = typename Lanes<C>::T;
    Dc<C> blocker;
    float level;

    T operator() (T v) noexcept { return level * blocker.process (v); }
    void flush() const noexcept {}
};

// The last loop's end while the frame applies its output stage itself.
template <int C>
struct PassOn
{
    using T = typename Lanes<C>::T;
    T operator() (T v) const noexcept { return v; }
    void flush() const noexcept {}
};

// A last loop's end with the flush given.
template <int C, typename Flush>
typename Lanes<C>::T finishWith (OutputFinish<C>& f, typename Lanes<C>::T v, Flush& flush) noexcept
{
    return f.level * process (f.blocker, v, flush);
}

template <int C, typename Flush>
typename Lanes<C>::T finishWith (PassOn<C>&, typename Lanes<C>::T v, Flush&) noexcept
{
    return v;
}

// Calls f on each state of a last loop's end (and their number).
template <int C, typename F>
void eachStateOf (OutputFinish<C>& f, F&& each) noexcept
{
    each (f.blocker.x1);
    each (f.blocker.y1);
}

template <int C, typename F>
void eachStateOf (PassOn<C>&, F&&) noexcept
{
}

template <int C>
constexpr int numStatesOf (const OutputFinish<C>*) noexcept
{
    return 2;
}

template <int C>
constexpr int numStatesOf (const PassOn<C>*) noexcept
{
    return 0;
}

// Runs a circuit's last loop as body (finish): while the frame has opened its output DC blocker and level to
// the circuit, finish (an OutputFinish) applies them, their states go back to the blockers and `applied` is
// set; otherwise finish (a PassOn) passes the value on.
template <int C, typename Body>
void withOutputFinish (bool open, DcBlocker (&blockers)[2], float level, bool& applied, Body&& body)
{
    if (open)
    {
        OutputFinish<C> finish { Dc<C> (blockers), level };
        body (finish);
        finish.blocker.storeTo (blockers);
        applied = true;
    }
    else
    {
        PassOn<C> finish;
        body (finish);
    }
}
} // namespace zalmor::dsp::circuits
