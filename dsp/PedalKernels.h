#pragma once

// Inner-loop forms of the pedal circuits' filters: local copies of a filter's coefficients and state that
// a circuit runs over a block (so the recurrences stay in registers, with both channels in one loop so
// their recurrences overlap) and stores back afterwards. The one-pole reorders its recurrence so that fewer
// operations wait for the previous sample, which rounds a little differently from OnePole (far below
// -100 dB of the signal). Audio thread, no allocation.

#include "dsp/Biquad.h"
#include "dsp/OnePole.h"
#include "dsp/Snap.h"

#include <array>
#include <cstddef>
#include <utility>

namespace zalmor::dsp::pedalkernels
{
// A one-pole as state (1 - c) + c x: one multiply and one add per sample on the state's chain.
struct OnePoleRun
{
    float keep, coef, state;

    explicit OnePoleRun (const OnePole& p) noexcept : keep (1.0f - p.coef), coef (p.coef), state (p.state) {}
    void storeTo (OnePole& p) const noexcept { p.state = state; }

    float lowPass (float x) noexcept
    {
        state = snapToZero (state * keep + coef * x);
        return state;
    }
    float highPass (float x) noexcept { return x - lowPass (x); }
};

// A one-pole with OnePole's own arithmetic, where the faster form's rounding would carry too far (into a
// hard clipper's choice between its two forms).
struct OnePoleCopy
{
    OnePole filter;

    explicit OnePoleCopy (const OnePole& p) noexcept : filter (p) {}
    void storeTo (OnePole& p) const noexcept { p.state = filter.state; }

    float lowPass (float x) noexcept { return filter.processLowPass (x); }
    float highPass (float x) noexcept { return filter.processHighPass (x); }
};

// A Biquad's section with its arithmetic unchanged: reordering it moves the narrow, high-Q sections of the
// oversampled circuits too far (to about -60 dB).
struct BiquadRun
{
    float b0, b1, b2, a1, a2, s1, s2;

    explicit BiquadRun (const Biquad& q) noexcept : b0 (q.b0), b1 (q.b1), b2 (q.b2), a1 (q.a1), a2 (q.a2), s1 (q.s1), s2 (q.s2) {}
    void storeTo (Biquad& q) const noexcept
    {
        q.s1 = s1;
        q.s2 = s2;
    }

    float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = snapToZero (b1 * x - a1 * y + s2);
        s2 = snapToZero (b2 * x - a2 * y);
        return y;
    }
};

template <typename Run, int C, typename Filter, std::size_t... I>
std::array<Run, C> runsOf (Filter (&filters)[2], std::index_sequence<I...>)
{
    return { Run (filters[I])... };
}

// Local runs of the first C channels' filters.
template <typename Run, int C, typename Filter>
std::array<Run, C> runs (Filter (&filters)[2])
{
    return runsOf<Run, C> (filters, std::make_index_sequence<C>());
}

// The first C channels' DC blockers (or any plain state) copied as they are.
template <int C, typename State>
std::array<State, C> copies (State (&states)[2])
{
    if constexpr (C == 1)
        return { states[0] };
    else
        return { states[0], states[1] };
}

template <int C, typename Run, typename Filter>
void storeRuns (const std::array<Run, C>& local, Filter (&filters)[2]) noexcept
{
    for (int ch = 0; ch < C; ++ch)
        local[static_cast<std::size_t> (ch)].storeTo (filters[ch]);
}

template <int C, typename State>
void storeCopies (const std::array<State, C>& local, State (&states)[2]) noexcept
{
    for (int ch = 0; ch < C; ++ch)
        states[ch] = local[static_cast<std::size_t> (ch)];
}
} // namespace zalmor::dsp::pedalkernels
