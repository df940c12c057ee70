// The circuits' loops with the flush of tiny states put off (circuits::runFlushPutOff) against the same loops
// with the flush on every sample: the same samples and the same states to the bit, whether the states stay
// clear of the flush's threshold, fall through it within a run (the run taken again) or start at rest.

#include "dsp/CircuitRuns.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{
using namespace zalmor::dsp;
using namespace zalmor::dsp::circuits;

// A one-pole in the first loop and a DC blocker in the second: the blocker's output decays through the
// threshold after a step to zero, the pole's state follows its input down.
template <int C>
struct TwoLoops
{
    using T = typename Lanes<C>::T;
    static constexpr int numStates = 3;
    Pole<C> pole;
    Dc<C> dc;

    TwoLoops (const OnePole (&p)[2], const DcBlocker (&d)[2]) : pole (p), dc (d) {}

    template <typename F>
    void eachState (F&& each) noexcept
    {
        each (pole.state);
        each (dc.x1);
        each (dc.y1);
    }

    template <bool first, bool second, typename Flush>
    void runWith (float* const* a, float* const* b, int n, Flush& flush) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            if constexpr (first)
                Lanes<C>::store (a, i, lowPass (pole, Lanes<C>::load (a, i), flush));
            if constexpr (second)
                Lanes<C>::store (b, i, process (dc, Lanes<C>::load (b, i), flush));
        }
    }
};

struct Case
{
    const char* name;
    float start;     // the first loop's samples start here and fall by `fall` per sample
    float fall;
    float blockedStep; // the second loop's input rises by this per sample...
    bool thenZero;     // ...and falls to zero from the middle on
    int n;
};

template <int C>
void check (const Case& c)
{
    OnePole poles[2];
    DcBlocker blockers[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        poles[ch].coef = 0.3f + 0.1f * static_cast<float> (ch);
        poles[ch].state = c.start;
        blockers[ch].pole = 0.2f;
        blockers[ch].x1 = c.blockedStep;
        blockers[ch].y1 = c.blockedStep;
    }
    using Samples = std::array<std::array<std::vector<float>, 2>, 2>; // [loop][channel]
    Samples in;
    for (int ch = 0; ch < C; ++ch)
    {
        float level = c.start;
        for (int i = 0; i < c.n; ++i)
        {
            in[0][ch].push_back (level * (ch == 0 ? 1.0f : -1.0f));
            level *= c.fall;
            in[1][ch].push_back (i < c.n / 2 || ! c.thenZero ? c.blockedStep * static_cast<float> (i + 1) : 0.0f);
        }
    }
    auto putOff = in, every = in;
    const auto pointers = [] (std::array<std::vector<float>, 2>& d, float* (&p)[2])
    {
        p[0] = d[0].data();
        p[1] = C > 1 ? d[1].data() : nullptr;
    };
    float* a[2];
    float* b[2];
    float* a2[2];
    float* b2[2];
    pointers (putOff[0], a);
    pointers (putOff[1], b);
    pointers (every[0], a2);
    pointers (every[1], b2);

    TwoLoops<C> deferred (poles, blockers), reference (poles, blockers);
    runFlushPutOff<C, 64, true, true> (deferred, a, b, c.n);
    FlushEvery flush;
    reference.template runWith<true, true> (a2, b2, c.n, flush);

    for (int loop = 0; loop < 2; ++loop)
        for (int ch = 0; ch < C; ++ch)
            EXPECT_EQ (0, std::memcmp (putOff[loop][ch].data(), every[loop][ch].data(), sizeof (float) * static_cast<size_t> (c.n)))
                << c.name << ", loop " << loop << ", channel " << ch;
    std::vector<float> statesA, statesB;
    deferred.eachState ([&] (auto& v) { for (int ch = 0; ch < C; ++ch) statesA.push_back (Lanes<C>::lane (v, ch)); });
    reference.eachState ([&] (auto& v) { for (int ch = 0; ch < C; ++ch) statesB.push_back (Lanes<C>::lane (v, ch)); });
    EXPECT_EQ (0, std::memcmp (statesA.data(), statesB.data(), sizeof (float) * statesA.size())) << c.name;
}

const Case cases[] = {
    { "loud, clear of the threshold", 0.5f, 0.97f, 0.25f, false, 64 },
    { "loud, the blocker's output falling through the threshold", 0.5f, 0.97f, 0.25f, true, 64 },
    { "quiet, both falling through the threshold", 1.0e-17f, 0.5f, 1.0e-16f, true, 64 },
    { "quiet, in a short run", 1.0e-18f, 0.25f, 3.0e-18f, true, 37 },
    { "at rest: every state and sample zero", 0.0f, 1.0f, 0.0f, true, 64 },
};

TEST (CircuitFlushPutOff, GivesTheSamplesAndStatesOfTheFlushOnEverySample)
{
    for (const auto& c : cases)
    {
        check<1> (c);
        check<2> (c);
    }
}
} // namespace
