#pragma once

// The pedal circuits' filter runs (PedalKernels.h) with the flush of tiny states taken once per span of
// samples instead of on every sample. The flush guards against denormals in decaying tails; a state that
// falls below the threshold inside a span keeps its tiny value for at most kSpan samples (it can fall by
// no more than a few decades in that time with the circuits' poles, far from the denormal range) and
// the outputs differ from the per-sample flush by less than the threshold itself. Every other operation
// is the filter's own, so the results are otherwise the same. Flat sections are skipped where they would
// give the same samples. Audio thread, no allocation.

#include "dsp/PedalKernels.h"

#include <algorithm>

namespace zalmor::dsp::circuits
{
using pedalkernels::Lanes;
using pedalkernels::snapOf;

// Samples between two flushes.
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

template <int C>
struct Pole : pedalkernels::OnePoleRun<C>
{
    using T = typename Lanes<C>::T;
    using pedalkernels::OnePoleRun<C>::OnePoleRun;

    T lowPass (T x) noexcept
    {
        this->state = this->state * this->keep + this->coef * x;
        return this->state;
    }
    void flush() noexcept { this->state = snapOf (this->state); }
};

template <int C>
struct PoleCopy : pedalkernels::OnePoleCopy<C>
{
    using T = typename Lanes<C>::T;
    using pedalkernels::OnePoleCopy<C>::OnePoleCopy;

    T lowPass (T x) noexcept
    {
        this->state = this->state + (x - this->state) * this->coef;
        return this->state;
    }
    void flush() noexcept { this->state = snapOf (this->state); }
};

template <int C>
struct Section : pedalkernels::BiquadRun<C>
{
    using T = typename Lanes<C>::T;
    using pedalkernels::BiquadRun<C>::BiquadRun;

    T process (T x) noexcept
    {
        const T y = this->b0 * x + this->s1;
        this->s1 = this->b1 * x - this->a1 * y + this->s2;
        this->s2 = this->b2 * x - this->a2 * y;
        return y;
    }
    void flush() noexcept
    {
        this->s1 = snapOf (this->s1);
        this->s2 = snapOf (this->s2);
    }
};

template <int C>
struct Dc : pedalkernels::DcRun<C>
{
    using T = typename Lanes<C>::T;
    using pedalkernels::DcRun<C>::DcRun;

    T process (T x) noexcept
    {
        const T y = (x - this->x1) + this->pole * this->y1;
        this->x1 = x;
        this->y1 = y;
        return y;
    }
    void flush() noexcept { this->y1 = snapOf (this->y1); }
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
    void flush() noexcept { blocker.flush(); }
};

// The last loop's end while the frame applies its output stage itself.
template <int C>
struct PassOn
{
    using T = typename Lanes<C>::T;
    T operator() (T v) const noexcept { return v; }
    void flush() const noexcept {}
};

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
