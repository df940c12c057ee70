// Filters are checked against the textbook cookbook responses (computed here in double from the
// cookbook's own formulas) and against the properties those responses must have.

#include "dsp/Biquad.h"
#include "dsp/DcBlocker.h"
#include "dsp/OnePole.h"
#include "dsp/PedalFilters.h"
#include "FilterResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using namespace zalmor::dsp;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Evaluates the transfer function on the unit circle at z^-1 = e^(-jw). The a0 term stays in the
// denominator, so the cookbook's coefficients can be passed without normalising them first.
double magnitude (double b0, double b1, double b2, double a0, double a1, double a2, double freq, double fs)
{
    // At 0 Hz z1 is 1, so the response is the sum of the b's over the sum of the a's; at half the
    // rate z1 is -1 and z2 is 1 again.
    const auto z1 = std::polar (1.0, -2.0 * kPi * freq / fs);
    const auto z2 = z1 * z1;
    return std::abs ((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

double magnitude (const Biquad& s, double freq, double fs) { return biquadMagnitude (s, freq, fs); }

// A gain of 0 gives minus infinity, so the tests compare nulls linearly and not through this.
double toDb (double g) { return 20.0 * std::log10 (g); }

enum class Kind { peak, lowShelf, highPass, lowPass };

struct BuilderCase
{
    Kind kind;
    // qOrSlope is the shelf slope S for lowShelf and Q for the other kinds. gainDb has no effect
    // on highPass and lowPass.
    double fs, f0, qOrSlope, gainDb;
};

std::string kindName (Kind k)
{
    switch (k)
    {
        case Kind::peak: return "peak";
        case Kind::lowShelf: return "lowShelf";
        case Kind::highPass: return "highPass";
        case Kind::lowPass: return "lowPass";
    }
    return {};
}

// Robert Bristow-Johnson's cookbook, written out the way it is published.
double cookbookMagnitude (const BuilderCase& c, double freq)
{
    // The corner in radians per sample: 1000 Hz at 48000 Hz gives about 0.1309.
    const double w0 = 2.0 * kPi * c.f0 / c.fs;
    const double cw = std::cos (w0), sw = std::sin (w0);
    // A is the square root of the linear gain, hence 40 and not 20: for 6 dB A is about 1.413 and
    // A * A about 1.995. At the peak's centre the response is alpha * A over alpha / A, which is
    // that A * A.
    const double A = std::pow (10.0, c.gainDb / 40.0);
    switch (c.kind)
    {
        case Kind::peak:
        {
            const double alpha = sw / (2.0 * c.qOrSlope);
            return magnitude (1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A, freq, c.fs);
        }
        case Kind::lowShelf:
        {
            const double S = c.qOrSlope;
            // With S = 1 the slope term vanishes and the root is that of 2. The table's slopes
            // stay at or below 1, so the value under the root is never below 2 here.
            const double alpha = sw / 2.0 * std::sqrt ((A + 1 / A) * (1 / S - 1) + 2);
            const double k = 2 * std::sqrt (A) * alpha;
            return magnitude (A * ((A + 1) - (A - 1) * cw + k), 2 * A * ((A - 1) - (A + 1) * cw),
                              A * ((A + 1) - (A - 1) * cw - k), (A + 1) + (A - 1) * cw + k,
                              -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - k, freq, c.fs);
        }
        case Kind::highPass:
        {
            // The numerator sums to zero at 0 Hz, which makes the null there. At half the rate it
            // is 2 * (1 + cw) over 2 + 2 * cw, which is 1.
            const double alpha = sw / (2.0 * c.qOrSlope);
            return magnitude ((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha, freq, c.fs);
        }
        case Kind::lowPass:
        {
            // The mirror image of the high-pass: unity at 0 Hz, a null at half the rate.
            const double alpha = sw / (2.0 * c.qOrSlope);
            return magnitude ((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha, freq, c.fs);
        }
    }
    return 0.0;
}

// Runs the builder under test on the same case that cookbookMagnitude evaluates, narrowing the
// parameters to float first, so both sides describe one filter.
Biquad build (const BuilderCase& c)
{
    Biquad s;
    const auto fs = static_cast<float> (c.fs), f0 = static_cast<float> (c.f0);
    const auto q = static_cast<float> (c.qOrSlope), g = static_cast<float> (c.gainDb);
    switch (c.kind)
    {
        case Kind::peak: makePeakBiquad (s, fs, f0, q, g); break;
        // The shelf builder takes gain before slope, while the peak builder takes Q before gain.
        // Both are plain floats, so a swap would compile without complaint.
        case Kind::lowShelf: makeLowShelfBiquad (s, fs, f0, g, q); break;
        case Kind::highPass: makeHighPassBiquad (s, fs, f0, q); break;
        case Kind::lowPass: makeLowPassBiquad (s, fs, f0, q); break;
    }
    return s;
}

// Both tests below walk this table. Rates run from 44.1 to 192 kHz, and the peak and shelf rows
// include boosts and cuts. A new row needs a slope of at most 1 if it is a shelf, or
// cookbookMagnitude may take the root of a negative number.
const std::vector<BuilderCase> builderCases {
    { Kind::peak, 48000, 1000, 0.707, 6.0 },
    { Kind::peak, 192000, 2400, 0.8, 3.5 },
    { Kind::peak, 44100, 8000, 2.0, -9.0 },
    { Kind::lowShelf, 48000, 150, 0.9, 1.5 },
    { Kind::lowShelf, 96000, 300, 1.0, -6.0 },
    { Kind::lowShelf, 44100, 800, 0.5, 9.0 },
    { Kind::highPass, 48000, 100, 0.707, 0.0 },
    { Kind::highPass, 192000, 400, 0.707, 0.0 },
    { Kind::highPass, 44100, 5000, 1.5, 0.0 },
    { Kind::lowPass, 48000, 5000, 0.707, 0.0 },
    { Kind::lowPass, 192000, 17375, 0.707, 0.0 },
    { Kind::lowPass, 44100, 200, 0.5, 0.0 },
};
} // namespace

TEST (BiquadBuilders, MagnitudeFollowsTheCookbookFormula)
{
    for (const auto& c : builderCases)
    {
        SCOPED_TRACE (kindName (c.kind) + " at " + std::to_string (c.f0) + " Hz, fs " + std::to_string (c.fs));
        const auto s = build (c);
        for (double ratio : { 0.1, 0.25, 0.5, 1.0, 2.0, 4.0, 10.0 })
        {
            // Keeps the probe below half the rate. For the 8000 Hz peak at 44100 Hz, ratio 4 would
            // ask for 32000 Hz and is held at 19845 Hz, as is ratio 10.
            const double f = std::min (c.f0 * ratio, 0.45 * c.fs);
            const double expected = cookbookMagnitude (c, f);
            const double actual = magnitude (s, f, c.fs);
            // Float coefficients: compare in dB where the response is audible, linearly where it is not.
            if (expected > 1.0e-3)
                EXPECT_NEAR (toDb (actual), toDb (expected), 0.02) << "at " << f << " Hz";
            else
                EXPECT_NEAR (actual, expected, 2.0e-5) << "at " << f << " Hz";
        }
    }
}

// Checks each kind at the frequencies where its value is known without the full formula, so a
// mistake in cookbookMagnitude cannot hide one in the builders.
TEST (BiquadBuilders, ResponsesHaveTheirDefiningValues)
{
    for (const auto& c : builderCases)
    {
        SCOPED_TRACE (kindName (c.kind) + " at " + std::to_string (c.f0) + " Hz, fs " + std::to_string (c.fs));
        const auto s = build (c);
        const double nyquist = 0.5 * c.fs;
        switch (c.kind)
        {
            case Kind::peak:
                EXPECT_NEAR (toDb (magnitude (s, c.f0, c.fs)), c.gainDb, 0.01);
                EXPECT_NEAR (magnitude (s, 0.0, c.fs), 1.0, 1.0e-4);
                break;
            case Kind::lowShelf:
                EXPECT_NEAR (toDb (magnitude (s, 0.0, c.fs)), c.gainDb, 0.01);
                // The shelf's f0 is its midpoint in dB: a 1.5 dB shelf must show 0.75 dB there.
                EXPECT_NEAR (toDb (magnitude (s, c.f0, c.fs)), c.gainDb / 2.0, 0.01);
                EXPECT_NEAR (magnitude (s, nyquist, c.fs), 1.0, 1.0e-3);
                break;
            case Kind::highPass:
                // A null has no finite dB value, so it is compared linearly with a small absolute
                // tolerance.
                EXPECT_NEAR (magnitude (s, 0.0, c.fs), 0.0, 1.0e-5);
                EXPECT_NEAR (magnitude (s, nyquist, c.fs), 1.0, 1.0e-3);
                // At the corner the magnitude equals Q, so a Q of 0.707 gives about -3.01 dB and a
                // Q of 1.5 gives a rise of about 3.5 dB.
                EXPECT_NEAR (toDb (magnitude (s, c.f0, c.fs)), toDb (c.qOrSlope), 0.02);
                break;
            case Kind::lowPass:
                EXPECT_NEAR (magnitude (s, 0.0, c.fs), 1.0, 1.0e-4);
                EXPECT_NEAR (magnitude (s, nyquist, c.fs), 0.0, 1.0e-5);
                EXPECT_NEAR (toDb (magnitude (s, c.f0, c.fs)), toDb (c.qOrSlope), 0.02);
                break;
        }
    }
}

// Builds each filter twice, once with a parameter beyond its limit and once with the limit itself,
// and expects the same coefficients. This pins the clamp values without restating the formulas.
TEST (BiquadBuilders, FrequencyAndQAreHeldInsideTheirLimits)
{
    struct Limit
    {
        const char* what;
        Biquad limited, explicitValue;
    };
    std::vector<Limit> limits;
    {
        Limit l { "high-pass below 5 Hz", {}, {} };
        makeHighPassBiquad (l.limited, 48000.0f, 1.0f, 0.707f);
        makeHighPassBiquad (l.explicitValue, 48000.0f, 5.0f, 0.707f);
        limits.push_back (l);
    }
    {
        Limit l { "low-pass below 10 Hz", {}, {} };
        makeLowPassBiquad (l.limited, 48000.0f, 2.0f, 0.707f);
        makeLowPassBiquad (l.explicitValue, 48000.0f, 10.0f, 0.707f);
        limits.push_back (l);
    }
    {
        Limit l { "peak above 0.49 fs", {}, {} };
        makePeakBiquad (l.limited, 48000.0f, 30000.0f, 1.0f, 6.0f);
        // 0.49 * 48000 is 23520.
        makePeakBiquad (l.explicitValue, 48000.0f, 23520.0f, 1.0f, 6.0f);
        limits.push_back (l);
    }
    {
        Limit l { "shelf below 10 Hz", {}, {} };
        makeLowShelfBiquad (l.limited, 48000.0f, 3.0f, 6.0f, 1.0f);
        makeLowShelfBiquad (l.explicitValue, 48000.0f, 10.0f, 6.0f, 1.0f);
        limits.push_back (l);
    }
    {
        Limit l { "Q of 0", {}, {} };
        makeLowPassBiquad (l.limited, 48000.0f, 1000.0f, 0.0f);
        // A Q of 0 must act as 0.05. Unclamped, the cookbook's alpha, sin (w0) / (2 * Q), would
        // divide by zero.
        makeLowPassBiquad (l.explicitValue, 48000.0f, 1000.0f, 0.05f);
        limits.push_back (l);
    }
    for (const auto& l : limits)
    {
        SCOPED_TRACE (l.what);
        EXPECT_FLOAT_EQ (l.limited.b0, l.explicitValue.b0);
        EXPECT_FLOAT_EQ (l.limited.b1, l.explicitValue.b1);
        EXPECT_FLOAT_EQ (l.limited.b2, l.explicitValue.b2);
        EXPECT_FLOAT_EQ (l.limited.a1, l.explicitValue.a1);
        EXPECT_FLOAT_EQ (l.limited.a2, l.explicitValue.a2);
    }
}

// At 0 dB A is 1, so numerator and denominator of the peak coincide and the filter passes its
// input unchanged.
TEST (BiquadBuilders, FlatPeakIsIdentityAndRetuningKeepsTheStates)
{
    Biquad s;
    makePeakBiquad (s, 48000.0f, 1000.0f, 0.707f, 0.0f);
    EXPECT_FLOAT_EQ (s.b1, s.a1);
    EXPECT_FLOAT_EQ (s.b2, s.a2);
    EXPECT_FLOAT_EQ (s.b0, 1.0f);

    // Marks the states with values a builder would not produce by chance. Changing the design,
    // even to another kind, must leave them alone, so that a running filter keeps its memory when
    // it is retuned.
    s.s1 = 0.25f;
    s.s2 = -0.5f;
    makeLowPassBiquad (s, 48000.0f, 3000.0f, 0.707f);
    EXPECT_EQ (s.s1, 0.25f);
    EXPECT_EQ (s.s2, -0.5f);
}

TEST (Biquad, ImpulseResponseMatchesTheDifferenceEquation)
{
    Biquad s;
    makePeakBiquad (s, 48000.0f, 700.0f, 2.0f, 9.0f);
    // Direct form I in double with the same coefficients.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int n = 0; n < 2000; ++n)
    {
        // A second, negative half-size impulse at sample 500 checks that new input adds correctly
        // to a filter that has already been running.
        const double x = n == 0 ? 1.0 : (n == 500 ? -0.5 : 0.0);
        const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
        // The older sample moves first; the other way round x2 and y2 would receive the current
        // values.
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        ASSERT_NEAR (s.process (static_cast<float> (x)), y, 1.0e-5) << "sample " << n;
    }
}

namespace
{
// Zero has a class of its own, FP_ZERO, so a flushed value does not count as subnormal.
bool subnormal (float v) { return std::fpclassify (v) == FP_SUBNORMAL; }
} // namespace

// A low corner decays slowly, so the tail passes through the subnormal range unless it is flushed.
TEST (FilterStates, SilentTailsReachExactZeroWithoutSubnormals)
{
    // The fixed seed gives the same noise on every run.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    Biquad biquad;
    makeLowPassBiquad (biquad, 48000.0f, 40.0f, 0.707f);
    OnePole onePole;
    onePole.sampleRate = 48000.0f;
    onePole.setCutoff (20.0f);
    DcBlocker blocker;
    blocker.setPole (48000.0f);

    // Loads the states with a tenth of a second of noise, so the silence that follows has
    // something to decay from.
    for (int i = 0; i < 4800; ++i)
    {
        const float x = noise (rng);
        biquad.process (x);
        onePole.processLowPass (x);
        blocker.process (x);
    }
    // The slowest decay here is the DC blocker's: with a pole near 0.99934552, falling from about
    // 1 to the smallest normal float, near 1.2e-38, takes roughly 133000 samples. The 400000 zeros
    // leave room beyond that.
    for (int i = 0; i < 400000; ++i)
    {
        const float yb = biquad.process (0.0f);
        const float yo = onePole.processLowPass (0.0f);
        const float yd = blocker.process (0.0f);
        // The biquad's states are checked beside its output, because a state can be subnormal
        // while the output is not.
        ASSERT_FALSE (subnormal (yb) || subnormal (biquad.s1) || subnormal (biquad.s2)) << "biquad at " << i;
        ASSERT_FALSE (subnormal (yo)) << "one-pole at " << i;
        ASSERT_FALSE (subnormal (yd)) << "DC blocker at " << i;
    }
    EXPECT_EQ (biquad.s1, 0.0f);
    EXPECT_EQ (biquad.s2, 0.0f);
    EXPECT_EQ (onePole.state, 0.0f);
    EXPECT_EQ (blocker.y1, 0.0f);
    EXPECT_EQ (biquad.process (0.0f), 0.0f);
}

TEST (OnePole, CutoffCoefficientAndItsCap)
{
    OnePole p;
    p.sampleRate = 96000.0f;
    p.setCutoff (1000.0f);
    // The expected coefficient is about 0.0633 for 1000 Hz at 96000 Hz.
    EXPECT_NEAR (p.coef, 1.0 - std::exp (-2.0 * kPi * 1000.0 / 96000.0), 1.0e-7);

    OnePole capped, atCap;
    // The rate is set before the cutoff because the coefficient depends on both. The cap lies at
    // 0.49 of the rate, 23520 Hz here.
    capped.sampleRate = atCap.sampleRate = 48000.0f;
    capped.setCutoff (40000.0f);
    atCap.setCutoff (23520.0f);
    EXPECT_FLOAT_EQ (capped.coef, atCap.coef);
}

TEST (OnePole, LowPassPassesDcAndHighPassRemovesIt)
{
    OnePole lp, hp;
    lp.sampleRate = hp.sampleRate = 48000.0f;
    lp.setCutoff (200.0f);
    hp.setCutoff (200.0f);
    float l = 0.0f, h = 0.0f;
    // At 200 Hz the error shrinks by a factor of about e^(-0.026) per sample, so after 4800
    // samples nothing measurable is left of the start.
    for (int i = 0; i < 4800; ++i)
    {
        l = lp.processLowPass (0.7f);
        h = hp.processHighPass (0.7f);
    }
    EXPECT_NEAR (l, 0.7f, 1.0e-5f);
    EXPECT_NEAR (h, 0.0f, 1.0e-5f);
    // The high-pass passes a fast edge at once.
    OnePole edge;
    edge.sampleRate = 48000.0f;
    edge.setCutoff (200.0f);
    // From a zero state the low-pass share of the first sample is coef, about 0.026, and the
    // high-pass returns the rest, about 0.974.
    EXPECT_NEAR (edge.processHighPass (1.0f), 1.0f - edge.coef, 1.0e-7f);
}

TEST (DcBlocker, PoleForRate)
{
    struct Case
    {
        float rate, pole;
    };
    // The first two rates follow 1 - 31.415926 / rate. The last two hit the limits: 100 Hz would
    // give about 0.686 and is held at 0.9, and 1.0e7 Hz would give about 0.999997 and is held at
    // 0.99999.
    for (const auto& c : { Case { 48000.0f, 0.99934552f }, Case { 44100.0f, 1.0f - 31.415926f / 44100.0f },
                           Case { 100.0f, 0.9f }, Case { 1.0e7f, 0.99999f } })
    {
        DcBlocker b;
        b.setPole (c.rate);
        EXPECT_NEAR (b.pole, c.pole, 2.0e-7f) << "rate " << c.rate;
    }
}

TEST (DcBlocker, RemovesAnOffsetAndPassesAudio)
{
    DcBlocker b;
    b.setPole (48000.0f);
    double peakLate = 0.0;
    for (int n = 0; n < 96000; ++n)
    {
        const double tone = std::sin (2.0 * kPi * 1000.0 * n / 48000.0);
        const float y = b.process (static_cast<float> (0.5 + 0.3 * tone));
        // By sample 90000 the step caused by the 0.5 offset has died away. The tolerance must also
        // cover the small phase lead the blocker gives the tone: about 0.005 radians at 1 kHz, or
        // 0.0015 at this amplitude.
        if (n >= 90000)
        {
            EXPECT_NEAR (y, 0.3 * tone, 2.0e-3) << "sample " << n;
            peakLate = std::max (peakLate, static_cast<double> (std::abs (y)));
        }
    }
    // The tone has 48 samples per period, so some samples fall on its crest and the largest one
    // shows the amplitude.
    EXPECT_NEAR (peakLate, 0.3, 2.0e-3);

    b.reset();
    EXPECT_EQ (b.x1, 0.0f);
    EXPECT_EQ (b.y1, 0.0f);
}

// Beyond the steepest slope the cookbook shelf would take the root of a negative number; a running filter
// must not be handed NaN coefficients. Both shelf designs, low and high, get the unit slope instead.
TEST (BiquadBuilders, OverSteepShelfStaysFinite)
{
    using Design = void (*) (Biquad&, float, float, float, float);
    // Both designs share one signature and take gain before slope, so a single loop can drive them
    // through a function pointer.
    const std::pair<const char*, Design> designs[] = {
        { "low shelf", makeLowShelfBiquad },
        { "high shelf", setHighShelfSection },
    };
    for (const auto& [name, design] : designs)
    {
        Biquad s;
        // With 12 dB, A is about 1.995 and A + 1 / A about 2.496. A slope of 10 would put 2.496 *
        // (0.1 - 1) + 2, about -0.25, under the root.
        design (s, 48000.0f, 200.0f, 12.0f, 10.0f);
        for (float c : { s.b0, s.b1, s.b2, s.a1, s.a2 })
            EXPECT_TRUE (std::isfinite (c)) << name;
        Biquad unitSlope;
        design (unitSlope, 48000.0f, 200.0f, 12.0f, 1.0f);
        EXPECT_FLOAT_EQ (s.a2, unitSlope.a2) << name;
        EXPECT_FLOAT_EQ (s.b0, unitSlope.b0) << name;
        float tail = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float y = s.process (i == 0 ? 1.0f : 0.0f);
            // This has to come before the maximum below, because std::max (tail, NaN) returns tail
            // and would let a NaN pass unnoticed.
            ASSERT_TRUE (std::isfinite (y)) << name;
            if (i > 47000)
                tail = std::max (tail, std::abs (y));
        }
        EXPECT_LT (tail, 1.0e-6f) << name; // it rings out
    }
}
