#pragma once

// The boost's runs of filters over a block, for one channel or two side by side: each lane does exactly
// what DcBlocker::process and Biquad::process do (the same operations in the same order, the same flush of
// tiny states), so the samples are those of the per-sample calls. Two things make them cheaper:
// - a DC blocker followed by two sections runs as a wavefront in one four-lane vector: the first section of
//   sample j (lanes 0 and 1, one per channel) and the second section of sample j - 1 (lanes 2 and 3) in the
//   same operations;
// - the flush is tested once per sample for all states together on a predicted branch; only when some state
//   came out tiny (other than an exact zero) is the sample worked again with the flush applied state by state.
// Audio thread; no allocation. One channel runs as two identical lanes (pass the same filter and pointer
// twice).

#include "dsp/Biquad.h"
#include "dsp/DcBlocker.h"
#include "dsp/Quad.h"
#include "dsp/Snap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace zalmor::dsp::boostfilters
{
// The same without +0, which the flush leaves as it is: a blocker settled on a steady input puts out +0
// while the sections after it still ring down.
inline QuadMask flushedLanes (Quad v) noexcept
{
    constexpr std::int32_t threshold = std::bit_cast<std::int32_t> (kSnapThreshold);
    const QuadMask bits = std::bit_cast<QuadMask> (v);
    return ((bits & 0x7fffffff) < threshold) & (bits != 0);
}

// Whether any lane is set, on a branch predicted not taken.
inline bool anyLane (QuadMask m) noexcept
{
#if defined(__SSE2__)
    return __builtin_expect (_mm_movemask_ps (std::bit_cast<__m128> (m)) != 0, 0);
#else
    return __builtin_expect ((m[0] | m[1] | m[2] | m[3]) != 0, 0);
#endif
}

inline constexpr QuadMask kLowLanes { -1, -1, 0, 0 };

// Whether every one of the n samples of both channels has the bits of steady[ch] (a settled input).
inline bool holdsSteady (const float* const in[2], int n, const float steady[2]) noexcept
{
    std::uint32_t differs = 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto bits = std::bit_cast<std::uint32_t> (steady[ch]);
        for (int i = 0; i < n; ++i)
            differs |= std::bit_cast<std::uint32_t> (in[ch][i]) ^ bits;
    }
    return differs == 0;
}

inline bool isPositiveZero (float v) noexcept { return std::bit_cast<std::uint32_t> (v) == 0; }

// A section at rest: both states +0, so +0 in gives +0 out and the states stay (the flush turns the -0 a
// product may give back into +0).
inline bool atRest (const Biquad& q) noexcept { return isPositiveZero (q.s1) && isPositiveZero (q.s2); }

// A blocker settled on its last input: the same (finite) input gives +0 and changes nothing.
inline bool settled (const DcBlocker& d) noexcept { return isPositiveZero (d.y1) && std::isfinite (d.x1); }

struct Channels
{
    const float* in[2];
    float* out[2];

    Quad load (int i) const noexcept { return Quad { in[0][i], in[1][i], 0.0f, 0.0f }; }
    void storeLow (int i, Quad v) const noexcept
    {
        out[0][i] = v[0];
        out[1][i] = v[1];
    }
    void storeHigh (int i, Quad v) const noexcept
    {
        out[0][i] = v[2];
        out[1][i] = v[3];
    }
};

// Coefficients and states of up to four sections, one per lane.
struct SectionLanes
{
    Quad b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};

    void setLane (int lane, const Biquad& q) noexcept
    {
        b0[lane] = q.b0;
        b1[lane] = q.b1;
        b2[lane] = q.b2;
        a1[lane] = q.a1;
        a2[lane] = q.a2;
        s1[lane] = q.s1;
        s2[lane] = q.s2;
    }
    void storeLane (int lane, Biquad& q) const noexcept
    {
        q.s1 = s1[lane];
        q.s2 = s2[lane];
    }
};

struct BlockerLanes
{
    Quad pole {}, x1 {}, y1 {};

    void setLane (int lane, const DcBlocker& d) noexcept
    {
        pole[lane] = d.pole;
        x1[lane] = d.x1;
        y1[lane] = d.y1;
    }
    void storeLane (int lane, DcBlocker& d) const noexcept
    {
        d.x1 = x1[lane];
        d.y1 = y1[lane];
    }
};

// Biquad::process on every lane, the new states in s1n and s2n; flush says whether they are snapped.
inline Quad sectionStep (const SectionLanes& q, Quad x, Quad& s1n, Quad& s2n, bool flush) noexcept
{
    const Quad y = q.b0 * x + q.s1;
    s1n = q.b1 * x - q.a1 * y + q.s2;
    s2n = q.b2 * x - q.a2 * y;
    if (flush)
    {
        s1n = snapQuad (s1n);
        s2n = snapQuad (s2n);
    }
    return y;
}

inline Quad blockerStep (const BlockerLanes& d, Quad x, bool flush) noexcept
{
    const Quad y = (x - d.x1) + d.pole * d.y1;
    return flush ? snapQuad (y) : y;
}

// Settled into silence (the blocker on a steady input, both sections at rest): +0 throughout, written to out.
inline bool restsInSilence (DcBlocker* const blocker[2], Biquad* const first[2], Biquad* const second[2],
                            const Channels& io, int n) noexcept
{
    if (settled (*blocker[0]) && settled (*blocker[1]) && atRest (*first[0]) && atRest (*first[1]) && atRest (*second[0])
        && atRest (*second[1]))
    {
        const float steady[2] = { blocker[0]->x1, blocker[1]->x1 };
        if (holdsSteady (io.in, n, steady))
        {
            for (int ch = 0; ch < 2; ++ch)
                std::fill (io.out[ch], io.out[ch] + n, 0.0f);
            return true;
        }
    }
    return false;
}

// out = second (first (blocker (in))) per channel, n samples (in and out may be the same).
inline void blockerAndTwoSections (DcBlocker* const blocker[2], Biquad* const first[2], Biquad* const second[2],
                                   const Channels& io, int n) noexcept
{
    if (n < 1 || restsInSilence (blocker, first, second, io, n))
        return;
    BlockerLanes dc;
    SectionLanes q;
    for (int ch = 0; ch < 2; ++ch)
    {
        dc.setLane (ch, *blocker[ch]);
        q.setLane (ch, *first[ch]);
        q.setLane (ch + 2, *second[ch]);
    }
    const QuadMask lowLanes = kLowLanes;

    // One wavefront step: the blocker and first section on input x (lanes 0 and 1), the second section on
    // the first section's previous output (`pending`, lanes 0 and 1 moved to 2 and 3).
    Quad pending {};
    const auto step = [&] (Quad x, Quad& dcOut, Quad& s1n, Quad& s2n) noexcept
    {
        dcOut = blockerStep (dc, x, false);
        Quad in = __builtin_shufflevector (dcOut, pending, 0, 1, 4, 5);
        Quad y = sectionStep (q, in, s1n, s2n, false);
        if (anyLane ((flushedLanes (dcOut) & kLowLanes) | tinyLanes (s1n) | tinyLanes (s2n)))
        {
            dcOut = blockerStep (dc, x, true);
            in = __builtin_shufflevector (dcOut, pending, 0, 1, 4, 5);
            y = sectionStep (q, in, s1n, s2n, true);
        }
        return y;
    };

    // Sample 0: only the blocker and the first section move.
    {
        Quad d, s1n, s2n;
        const Quad x = io.load (0);
        const Quad y = step (x, d, s1n, s2n);
        q.s1 = lowLanes ? s1n : q.s1;
        q.s2 = lowLanes ? s2n : q.s2;
        dc.x1 = x;
        dc.y1 = d;
        pending = y;
    }
    for (int i = 1; i < n; ++i)
    {
        Quad d, s1n, s2n;
        const Quad x = io.load (i);
        const Quad y = step (x, d, s1n, s2n);
        q.s1 = s1n;
        q.s2 = s2n;
        dc.x1 = x;
        dc.y1 = d;
        pending = y;
        io.storeHigh (i - 1, y);
    }
    // The last sample through the second section only.
    {
        Quad d, s1n, s2n;
        const Quad y = step (Quad {}, d, s1n, s2n);
        q.s1 = lowLanes ? q.s1 : s1n;
        q.s2 = lowLanes ? q.s2 : s2n;
        io.storeHigh (n - 1, y);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        dc.storeLane (ch, *blocker[ch]);
        q.storeLane (ch, *first[ch]);
        q.storeLane (ch + 2, *second[ch]);
    }
}

// One blocker and two sections per channel on channels of their own, as blockerAndTwoSections takes them.
struct BlockerAndTwoSectionsRun
{
    DcBlocker* blocker[2];
    Biquad* first[2];
    Biquad* second[2];
    Channels io;
};

// Up to three independent runs of blockerAndTwoSections, all n samples long, in one loop: each run keeps its
// own wavefront and flush, so each gives its samples of a call of its own, but their recurrences overlap.
template <int S>
inline void blockerAndTwoSectionsSideBySide (const BlockerAndTwoSectionsRun* runs, int n) noexcept
{
    BlockerLanes dc[S];
    SectionLanes q[S];
    Quad pending[S] {};
    Channels io[S];
    for (int r = 0; r < S; ++r)
        io[r] = runs[r].io;
    for (int r = 0; r < S; ++r)
        for (int ch = 0; ch < 2; ++ch)
        {
            dc[r].setLane (ch, *runs[r].blocker[ch]);
            q[r].setLane (ch, *runs[r].first[ch]);
            q[r].setLane (ch + 2, *runs[r].second[ch]);
        }
    const QuadMask lowLanes = kLowLanes;

    // One wavefront step of every run, as blockerAndTwoSections takes it; a run whose states came out tiny is
    // worked again with the flush.
    const auto step = [&] (const Quad (&x)[S], Quad (&dcOut)[S], Quad (&s1n)[S], Quad (&s2n)[S], Quad (&y)[S]) noexcept
    {
        QuadMask flagged[S];
        QuadMask any {};
        for (int r = 0; r < S; ++r)
        {
            dcOut[r] = blockerStep (dc[r], x[r], false);
            const Quad in = __builtin_shufflevector (dcOut[r], pending[r], 0, 1, 4, 5);
            y[r] = sectionStep (q[r], in, s1n[r], s2n[r], false);
            flagged[r] = (flushedLanes (dcOut[r]) & kLowLanes) | tinyLanes (s1n[r]) | tinyLanes (s2n[r]);
            any |= flagged[r];
        }
        if (anyLane (any))
            for (int r = 0; r < S; ++r)
                if (anyLane (flagged[r]))
                {
                    dcOut[r] = blockerStep (dc[r], x[r], true);
                    const Quad in = __builtin_shufflevector (dcOut[r], pending[r], 0, 1, 4, 5);
                    y[r] = sectionStep (q[r], in, s1n[r], s2n[r], true);
                }
    };

    Quad x[S], d[S], s1n[S], s2n[S], y[S];
    // Sample 0: only the blockers and first sections move.
    for (int r = 0; r < S; ++r)
        x[r] = io[r].load (0);
    step (x, d, s1n, s2n, y);
    for (int r = 0; r < S; ++r)
    {
        q[r].s1 = lowLanes ? s1n[r] : q[r].s1;
        q[r].s2 = lowLanes ? s2n[r] : q[r].s2;
        dc[r].x1 = x[r];
        dc[r].y1 = d[r];
        pending[r] = y[r];
    }
    for (int i = 1; i < n; ++i)
    {
        for (int r = 0; r < S; ++r)
            x[r] = io[r].load (i);
        step (x, d, s1n, s2n, y);
        for (int r = 0; r < S; ++r)
        {
            q[r].s1 = s1n[r];
            q[r].s2 = s2n[r];
            dc[r].x1 = x[r];
            dc[r].y1 = d[r];
            pending[r] = y[r];
            io[r].storeHigh (i - 1, y[r]);
        }
    }
    // The last samples through the second sections only.
    for (int r = 0; r < S; ++r)
        x[r] = Quad {};
    step (x, d, s1n, s2n, y);
    for (int r = 0; r < S; ++r)
    {
        q[r].s1 = lowLanes ? q[r].s1 : s1n[r];
        q[r].s2 = lowLanes ? q[r].s2 : s2n[r];
        io[r].storeHigh (n - 1, y[r]);
    }

    for (int r = 0; r < S; ++r)
        for (int ch = 0; ch < 2; ++ch)
        {
            dc[r].storeLane (ch, *runs[r].blocker[ch]);
            q[r].storeLane (ch, *runs[r].first[ch]);
            q[r].storeLane (ch + 2, *runs[r].second[ch]);
        }
}

// `count` (up to three) independent runs of blockerAndTwoSections, n samples each: those settled into silence
// as that takes them, the others side by side.
inline void blockerAndTwoSectionsRuns (const BlockerAndTwoSectionsRun* runs, int count, int n) noexcept
{
    if (n < 1)
        return;
    BlockerAndTwoSectionsRun moving[3];
    int m = 0;
    for (int r = 0; r < count; ++r)
        if (! restsInSilence (runs[r].blocker, runs[r].first, runs[r].second, runs[r].io, n))
            moving[m++] = runs[r];
    switch (m)
    {
        case 1: blockerAndTwoSections (moving[0].blocker, moving[0].first, moving[0].second, moving[0].io, n); break;
        case 2: blockerAndTwoSectionsSideBySide<2> (moving, n); break;
        case 3: blockerAndTwoSectionsSideBySide<3> (moving, n); break;
        default: break;
    }
}

// One section per channel, n samples: out = section (in).
inline void oneSection (Biquad* const section[2], const Channels& io, int n) noexcept
{
    constexpr float zeros[2] {};
    if (atRest (*section[0]) && atRest (*section[1]) && holdsSteady (io.in, n, zeros))
    {
        for (int ch = 0; ch < 2; ++ch)
            std::fill (io.out[ch], io.out[ch] + n, 0.0f);
        return;
    }
    SectionLanes q;
    for (int ch = 0; ch < 2; ++ch)
        q.setLane (ch, *section[ch]);
    for (int i = 0; i < n; ++i)
    {
        const Quad x = io.load (i);
        Quad s1n, s2n;
        Quad y = sectionStep (q, x, s1n, s2n, false);
        if (anyLane ((tinyLanes (s1n) | tinyLanes (s2n)) & kLowLanes))
            y = sectionStep (q, x, s1n, s2n, true);
        q.s1 = s1n;
        q.s2 = s2n;
        io.storeLow (i, y);
    }
    for (int ch = 0; ch < 2; ++ch)
        q.storeLane (ch, *section[ch]);
}

// out = level (i) * after (before (in)) per channel, n samples, where before and after are a section and a
// blocker in either order (SectionFirst) and level (i) = levelStart + i * levelStep.
template <bool SectionFirst>
inline void sectionAndBlocker (Biquad* const section[2], DcBlocker* const blocker[2], const Channels& io, int n,
                               float levelStart, float levelStep) noexcept
{
    // At rest on a settled input (+0 for the section first, the blocker's last input otherwise): the level
    // times +0 throughout.
    if (atRest (*section[0]) && atRest (*section[1]) && settled (*blocker[0]) && settled (*blocker[1]))
    {
        const float steady[2] = { SectionFirst ? 0.0f : blocker[0]->x1, SectionFirst ? 0.0f : blocker[1]->x1 };
        if ((! SectionFirst || (isPositiveZero (blocker[0]->x1) && isPositiveZero (blocker[1]->x1)))
            && holdsSteady (io.in, n, steady))
        {
            for (int i = 0; i < n; ++i)
                io.storeLow (i, (levelStart + static_cast<float> (i) * levelStep) * Quad {});
            return;
        }
    }
    SectionLanes q;
    BlockerLanes dc;
    for (int ch = 0; ch < 2; ++ch)
    {
        q.setLane (ch, *section[ch]);
        dc.setLane (ch, *blocker[ch]);
    }
    const auto run = [&] (Quad x, Quad& s1n, Quad& s2n, Quad& dcIn, Quad& dcOut, bool flush) noexcept
    {
        if constexpr (SectionFirst)
        {
            dcIn = sectionStep (q, x, s1n, s2n, flush);
            dcOut = blockerStep (dc, dcIn, flush);
            return dcOut;
        }
        else
        {
            dcIn = x;
            dcOut = blockerStep (dc, x, flush);
            return sectionStep (q, dcOut, s1n, s2n, flush);
        }
    };
    for (int i = 0; i < n; ++i)
    {
        const Quad x = io.load (i);
        Quad s1n, s2n, dcIn, dcOut;
        Quad y = run (x, s1n, s2n, dcIn, dcOut, false);
        if (anyLane ((tinyLanes (s1n) | tinyLanes (s2n) | flushedLanes (dcOut)) & kLowLanes))
            y = run (x, s1n, s2n, dcIn, dcOut, true);
        q.s1 = s1n;
        q.s2 = s2n;
        dc.x1 = dcIn;
        dc.y1 = dcOut;
        const float level = levelStart + static_cast<float> (i) * levelStep;
        io.storeLow (i, level * y);
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        q.storeLane (ch, *section[ch]);
        dc.storeLane (ch, *blocker[ch]);
    }
}
} // namespace zalmor::dsp::boostfilters
