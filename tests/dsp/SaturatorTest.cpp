#include "dsp/SaturatorKernels.h"
#include "dsp/Saturators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zalmor::dsp;

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct SaturatorCase
{
    std::string name;
    std::function<std::function<float (float)>()> make; // a fresh instance, reset
    std::function<double (double)> curve;                // the static curve it approximates
    double bound;                                        // the curve's own bound
};

SaturatorCase asymCase (float bias, float asym)
{
    const double kPos = 1.0 + asym, kNeg = 1.0 - 0.55 * asym;
    const double kb = bias >= 0 ? kPos : kNeg;
    const double offset = std::tanh (kb * bias) / kb;
    return { "asym tanh bias " + std::to_string (bias) + " asym " + std::to_string (asym),
             [bias, asym] {
                 auto s = std::make_shared<AsymAdaaTanh>();
                 return [s, bias, asym] (float x) { return s->process (x, bias, asym); };
             },
             [=] (double x) {
                 const double v = x + bias;
                 const double k = v >= 0 ? kPos : kNeg;
                 return std::tanh (k * v) / k - offset;
             },
             1.0 / std::min (kPos, kNeg) + std::abs (offset) };
}

std::vector<SaturatorCase> saturatorCases()
{
    std::vector<SaturatorCase> cases {
        { "tanh",
          [] {
              auto s = std::make_shared<AdaaTanh>();
              return [s] (float x) { return s->process (x); };
          },
          [] (double x) { return std::tanh (x); }, 1.0 },
        { "hard clip",
          [] {
              auto s = std::make_shared<AdaaHardClip>();
              return [s] (float x) { return s->process (x); };
          },
          [] (double x) { return std::clamp (x, -1.0, 1.0); }, 1.0 },
    };
    // The voicings the pedals use.
    for (auto [bias, asym] : { std::pair { 0.03f, 0.06f }, { 0.0f, -0.392f }, { 0.045f, 0.06f }, { 0.0f, 0.12f },
                               { 0.015f, 0.08f }, { 0.0f, 0.04f }, { 0.0f, 0.0f } })
        cases.push_back (asymCase (bias, asym));
    return cases;
}
} // namespace

// Large, slow sines at an oversampled rate are the hard case: near the peaks neighbouring samples are
// almost equal while the anti-derivative is large, so any loss of precision in its difference shows.
TEST (Saturators, OutputStaysWithinTheCurveBoundAtHighDrive)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-60.0f, 60.0f);
    for (const auto& c : saturatorCases())
    {
        SCOPED_TRACE (c.name);
        for (double amplitude : { 8.0, 40.0, 150.0 })
        {
            auto sat = c.make();
            double worst = 0.0;
            for (int n = 0; n < 400000; ++n)
            {
                const auto x = static_cast<float> (amplitude * std::sin (2.0 * kPi * 7.0 * n / 384000.0));
                worst = std::max (worst, static_cast<double> (std::abs (sat (x))));
            }
            EXPECT_LE (worst, c.bound + 1.0e-3) << "sine amplitude " << amplitude;
        }
        auto sat = c.make();
        for (int n = 0; n < 20000; ++n)
            ASSERT_LE (std::abs (sat (noise (rng))), c.bound + 1.0e-3) << "noise sample " << n;
    }
}

// On slow signals the anti-aliased output is the curve at the mid-point of the last two inputs; this also
// walks across the switch between the difference quotient and its close-input fallback.
TEST (Saturators, FollowTheirCurveOnSlowSignals)
{
    for (const auto& c : saturatorCases())
    {
        SCOPED_TRACE (c.name);
        auto sat = c.make();
        float prev = 0.0f;
        double worst = 0.0;
        for (int n = 0; n < 200000; ++n)
        {
            const auto x = static_cast<float> (3.0 * std::sin (2.0 * kPi * 5.0 * n / 192000.0));
            const float y = sat (x);
            if (n > 0)
                worst = std::max (worst, std::abs (y - c.curve (0.5 * (static_cast<double> (x) + prev))));
            prev = x;
        }
        EXPECT_LT (worst, 2.0e-4);

        // Steps just below and just above the fallback threshold, at several points of the curve.
        for (float start : { -2.5f, -1.0f, -0.2f, 0.1f, 0.45f, 0.55f, 0.98f, 3.0f })
        {
            auto s = c.make();
            float x = start;
            s (x);
            for (int i = 0; i < 200; ++i)
            {
                const float next = x + (i % 2 == 0 ? 0.95e-5f : 1.05e-5f);
                const float y = s (next);
                ASSERT_NEAR (y, c.curve (0.5 * (static_cast<double> (x) + next)), 1.0e-4) << "near " << start;
                x = next;
            }
        }
    }
}

TEST (Saturators, OutputIsContinuousForAContinuousInput)
{
    for (const auto& c : saturatorCases())
    {
        SCOPED_TRACE (c.name);
        auto sat = c.make();
        sat (-4.0f); // leave the reset memory behind
        float prevY = sat (-4.0f);
        float maxJump = 0.0f;
        // A ramp through the knee, the bias point and both saturated regions; slope of every curve <= 1.
        for (int n = 1; n <= 80000; ++n)
        {
            const float y = sat (-4.0f + 8.0f * static_cast<float> (n) / 80000.0f);
            maxJump = std::max (maxJump, std::abs (y - prevY));
            prevY = y;
        }
        EXPECT_LT (maxJump, 1.3f * 8.0f / 80000.0f);
    }
}

TEST (Saturators, RepeatedInputGivesTheCurveValue)
{
    for (const auto& c : saturatorCases())
    {
        SCOPED_TRACE (c.name);
        for (float v : { -3.0f, -0.4f, 0.0f, 0.3f, 0.9f, 5.0f })
        {
            auto sat = c.make();
            sat (v);
            const float y = sat (v);
            ASSERT_TRUE (std::isfinite (y));
            EXPECT_NEAR (y, c.curve (v), 1.0e-6) << "input " << v;
        }
    }
}

TEST (AsymAdaaTanh, DerivesItsConstantsFromBiasAndAsymmetry)
{
    struct Case
    {
        float bias, asym, kPos, kNeg, offset;
    };
    for (const auto& c : { Case { 0.03f, 0.06f, 1.06f, 0.967f, 0.029989893f }, Case { 0.0f, -0.392f, 0.608f, 1.2156f, 0.0f },
                           Case { 0.045f, 0.06f, 1.06f, 0.967f, 0.044965904f }, Case { 0.0f, 0.12f, 1.12f, 0.934f, 0.0f },
                           Case { 0.015f, 0.08f, 1.08f, 0.956f, 0.014998687f }, Case { 0.0f, 0.04f, 1.04f, 0.978f, 0.0f },
                           Case { 0.0f, 0.0f, 1.0f, 1.0f, 0.0f } })
    {
        AsymAdaaTanh s;
        s.process (0.0f, c.bias, c.asym);
        EXPECT_FLOAT_EQ (s.kPos, c.kPos) << c.bias << " " << c.asym;
        EXPECT_FLOAT_EQ (s.kNeg, c.kNeg) << c.bias << " " << c.asym;
        EXPECT_NEAR (s.offset, c.offset, 1.0e-8) << c.bias << " " << c.asym;
    }
}

TEST (AsymAdaaTanh, SilenceAfterResetIsExactlyZeroAndVoicingsCanAlternate)
{
    AsymAdaaTanh s;
    for (int i = 0; i < 100; ++i)
        s.process (std::sin (0.1f * static_cast<float> (i)) * 4.0f, 0.03f, 0.06f);
    s.reset();
    EXPECT_EQ (s.bias, 0.03f); // the configuration survives a reset
    s.process (0.0f, 0.03f, 0.06f);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (s.process (0.0f, 0.03f, 0.06f), 0.0f);

    // One instance switched between two voicings follows each voicing's constants at once.
    s.process (0.0f, 0.045f, 0.06f);
    EXPECT_NEAR (s.offset, 0.044965904f, 1.0e-8);
    EXPECT_EQ (s.process (0.0f, 0.045f, 0.06f), 0.0f);
    s.process (0.0f, 0.0f, -0.392f);
    EXPECT_FLOAT_EQ (s.kPos, 0.608f);
    EXPECT_EQ (s.offset, 0.0f);
}

TEST (AdaaHardClip, ConvergesForConstantInputs)
{
    for (auto [input, expected] : { std::pair { 5.0f, 1.0f }, { -5.0f, -1.0f }, { 0.3f, 0.3f }, { -0.05f, -0.05f } })
    {
        AdaaHardClip s;
        float y = 0.0f;
        for (int i = 0; i < 4; ++i)
            y = s.process (input);
        EXPECT_FLOAT_EQ (y, expected) << "input " << input;
    }
}

TEST (LogCosh, MatchesLogOfCosh)
{
    double worst = 0.0;
    for (int i = 0; i <= 40000; ++i)
    {
        const double x = 0.0005 * i;
        worst = std::max (worst, std::abs (logCosh (static_cast<float> (x)) - std::log (std::cosh (static_cast<double> (static_cast<float> (x))))));
    }
    // Float rounding of values up to about 20, and the truncated series just below 0.5.
    EXPECT_LT (worst, 3.0e-6);
    EXPECT_EQ (logCosh (0.0f), 0.0f);
    EXPECT_NEAR (logCosh (0.4999f), std::log (std::cosh (0.4999)), 3.0e-7);
}

// Each output is the mean slope of the anti-derivative between the last two inputs. Against that formula
// evaluated in long double, on signals that sweep every region of the curve (near zero, the knee, deep
// saturation) with steps from just above the 1e-5 fallback threshold to large jumps, the saturators agree
// to far better than float resolution of the output.
TEST (Saturators, MatchTheExactMeanSlopeOfTheirAntiDerivative)
{
    const auto logCoshExact = [] (long double x) {
        x = std::fabs (x);
        return x - 0.693147180559945309417232121458L + std::log1p (std::exp (-2.0L * x));
    };
    struct Signal
    {
        const char* name;
        double amplitude, cyclesPerSample;
    };
    const Signal signals[] = { { "small slow", 0.3, 1.0e-5 }, { "knee", 3.0, 2.0e-4 },
                               { "driven slow", 40.0, 3.0e-6 }, { "driven fast", 25.0, 0.01 } };
    for (auto [bias, asym] : { std::pair { 0.03f, 0.06f }, { 0.0f, -0.392f }, { 0.0f, 0.0f } })
    {
        for (const auto& signal : signals)
        {
            AsymAdaaTanh clipper;
            float previous = 0.0f;
            double worst = 0.0;
            for (int i = 0; i < 60000; ++i)
            {
                const float x = static_cast<float> (signal.amplitude * std::sin (2.0 * kPi * signal.cyclesPerSample * i));
                const float y = clipper.process (x, bias, asym);
                if (i == 0)
                {
                    previous = x + bias;
                    continue;
                }
                const float v = x + bias;
                const long double dv = static_cast<long double> (v) - previous;
                if (std::fabs (dv) >= 1.0e-5L)
                {
                    const auto F = [&] (float u) {
                        const long double k = u >= 0.0f ? static_cast<long double> (clipper.kPos) : static_cast<long double> (clipper.kNeg);
                        return logCoshExact (k * u) / (k * k);
                    };
                    const long double exact = (F (v) - F (previous)) / dv - clipper.offset;
                    worst = std::max (worst, static_cast<double> (std::fabs (exact - y)));
                }
                previous = v;
            }
            EXPECT_LT (worst, 1.0e-6) << signal.name << " bias " << bias << " asym " << asym;
        }
    }
}

namespace
{
// A signal that visits everything: slow and fast swings, deep saturation, repeated and nearly repeated
// values (the midpoint fallback), and both signs of every bias.
std::vector<float> testInput (int n)
{
    std::mt19937 gen (17);
    std::uniform_real_distribution<float> jump (-40.0f, 40.0f);
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        const float slow = 3.0f * static_cast<float> (std::sin (0.01 * i));
        x[static_cast<size_t> (i)] = i % 97 < 5 ? x[static_cast<size_t> (std::max (0, i - 1))] + (i % 2 ? 2e-6f : 0.0f)
                                     : i % 13 == 0 ? jump (gen)
                                                   : slow;
    }
    return x;
}

// The block forms must give exactly the samples of the per-sample calls, whatever the run lengths.
TEST (Saturators, BlockFormsGiveTheSamplesOfThePerSampleCalls)
{
    const auto x = testInput (3000);
    for (const int run : { 1, 7, 63, 64, 65, 200, 3000 })
    {
        AdaaTanh tanhOne, tanhBlock;
        AdaaHardClip clipOne, clipBlock;
        std::vector<float> expectTanh, expectClip;
        for (float v : x)
        {
            expectTanh.push_back (tanhOne.process (v));
            expectClip.push_back (clipOne.process (v));
        }
        std::vector<float> gotTanh = x, gotClip = x;
        for (size_t start = 0; start < x.size(); start += static_cast<size_t> (run))
        {
            const int m = static_cast<int> (std::min (x.size() - start, static_cast<size_t> (run)));
            tanhBlock.process (gotTanh.data() + start, m);
            clipBlock.process (gotClip.data() + start, m);
        }
        EXPECT_EQ (gotTanh, expectTanh) << "runs of " << run;
        EXPECT_EQ (gotClip, expectClip) << "runs of " << run;

        // The asymmetric clipper also switches between two voicings from one run to the next.
        AsymAdaaTanh asymOne, asymBlock;
        std::vector<float> expectAsym, gotAsym = x;
        for (size_t start = 0; start < x.size(); start += static_cast<size_t> (run))
        {
            const bool second = (start / static_cast<size_t> (run)) % 3 == 2;
            const float bias = second ? 0.045f : 0.03f, asym = second ? 0.06f : -0.392f;
            const int m = static_cast<int> (std::min (x.size() - start, static_cast<size_t> (run)));
            for (int i = 0; i < m; ++i)
                expectAsym.push_back (asymOne.process (x[start + static_cast<size_t> (i)], bias, asym));
            asymBlock.process (gotAsym.data() + start, m, bias, asym);
        }
        EXPECT_EQ (gotAsym, expectAsym) << "runs of " << run;
    }
}
} // namespace

namespace
{
namespace kernels = zalmor::dsp::saturator_kernels;

// The AVX2 form (which this project's machines all have) and the AVX-512 form where the CPU has it.
std::vector<const kernels::Kernels*> vectorForms()
{
    std::vector<const kernels::Kernels*> forms { kernels::avx2() };
    if (kernels::avx512() != nullptr)
        forms.push_back (kernels::avx512());
    return forms;
}
} // namespace

// The vector forms against the baseline form that other CPUs run: the same samples to the bit (the circuits
// after the clippers amplify any change of rounding), on everything testInput visits, on silence, slow
// tails, held values and zeros of both signs, in runs of any length (every position of a sample within a
// four- or eight-sample step), with two voicings of the asymmetric clipper in turn.
class VectorForm : public ::testing::TestWithParam<const kernels::Kernels*>
{
};

TEST_P (VectorForm, GivesTheBaselineSamples)
{
    const auto* fast = GetParam();
    ASSERT_NE (fast, nullptr) << "this CPU has no AVX2 and FMA";
    const auto& slow = kernels::baseline();
    auto x = testInput (5000);
    for (int i = 0; i < 1200; ++i)
        x.push_back (i < 200    ? 0.0f
                     : i < 900  ? 0.9f * std::exp (-0.02f * static_cast<float> (i - 200)) * (i % 3 == 0 ? -1.0f : 1.0f) + 1.0e-6f * static_cast<float> (i % 7)
                     : i < 1000 ? 30.0f - 1.0e-6f * static_cast<float> (i)
                                : (i % 2 ? -0.0f : 0.0f));
    // A quiet stretch running into held values across the table and beyond it, and a slow swell: the forms
    // that treat slow passages and repeated inputs apart from driven ones must still give the same samples.
    for (int i = 0; i < 600; ++i)
        x.push_back (i < 70    ? 1.0e-4f * static_cast<float> (i)
                     : i < 110 ? 2.7f
                     : i < 150 ? 12.0f
                     : i < 190 ? -0.6f
                     : i < 200 ? 0.2f
                               : 0.25f * static_cast<float> (std::sin (0.003 * i)) * static_cast<float> (i - 200) / 400.0f);
    for (const int run : { 1, 3, 5, 7, 64, 128, 1000 })
    {
        struct State
        {
            float xPrev = 0.0f;
            double fPrev = 0.0;
        };
        std::vector<float> tanhSlow = x, tanhFast = x, clipSlow = x, clipFast = x, asymSlow = x, asymFast = x;
        State ts, tf, cs, cf, as, af;
        for (size_t start = 0; start < x.size(); start += static_cast<size_t> (run))
        {
            const int m = static_cast<int> (std::min (x.size() - start, static_cast<size_t> (run)));
            slow.tanh (tanhSlow.data() + start, m, ts.xPrev, ts.fPrev);
            fast->tanh (tanhFast.data() + start, m, tf.xPrev, tf.fPrev);
            slow.clip (clipSlow.data() + start, m, cs.xPrev, cs.fPrev);
            fast->clip (clipFast.data() + start, m, cf.xPrev, cf.fPrev);
            const bool second = (start / static_cast<size_t> (run)) % 2 == 1;
            const float bias = second ? 0.045f : 0.0f, kPos = second ? 1.06f : 0.608f, kNeg = second ? 0.967f : 1.2156f;
            const float offset = second ? std::tanh (kPos * bias) / kPos : 0.0f;
            slow.asym (asymSlow.data() + start, m, bias, kPos, kNeg, offset, as.xPrev, as.fPrev);
            fast->asym (asymFast.data() + start, m, bias, kPos, kNeg, offset, af.xPrev, af.fPrev);
        }
        // Bit patterns, so that the signs of zeros count.
        const auto bits = [] (const std::vector<float>& v) {
            std::vector<std::uint32_t> b (v.size());
            std::memcpy (b.data(), v.data(), v.size() * sizeof (float));
            return b;
        };
        EXPECT_EQ (bits (tanhFast), bits (tanhSlow)) << "runs of " << run;
        EXPECT_EQ (bits (clipFast), bits (clipSlow)) << "runs of " << run;
        EXPECT_EQ (bits (asymFast), bits (asymSlow)) << "runs of " << run;
    }
}

// One asymmetric clipper serving two voicings: a held input that continues into a call with other constants
// must take the new curve's anti-derivative, not the memory the previous voicing left.
TEST_P (VectorForm, HeldInputAcrossAVoicingChangeGivesTheBaselineSamples)
{
    const auto* fast = GetParam();
    ASSERT_NE (fast, nullptr) << "this CPU has no AVX2 and FMA";
    const auto& slow = kernels::baseline();
    for (const float held : { 0.05f, 0.7f, -2.0f, 9.0f })
    {
        std::vector<float> first (16, held), second (96, held);
        for (size_t i = 64; i < second.size(); ++i)
            second[i] = held + 0.01f * static_cast<float> (i - 63);
        auto firstSlow = first, firstFast = first, secondSlow = second, secondFast = second;
        float xSlow = 0.0f, xFast = 0.0f;
        double fSlow = 0.0, fFast = 0.0;
        slow.asym (firstSlow.data(), 16, 0.0f, 0.608f, 1.2156f, 0.0f, xSlow, fSlow);
        fast->asym (firstFast.data(), 16, 0.0f, 0.608f, 1.2156f, 0.0f, xFast, fFast);
        slow.asym (secondSlow.data(), 96, 0.0f, 1.06f, 0.967f, 0.0f, xSlow, fSlow);
        fast->asym (secondFast.data(), 96, 0.0f, 1.06f, 0.967f, 0.0f, xFast, fFast);
        EXPECT_EQ (firstFast, firstSlow) << "held " << held;
        EXPECT_EQ (secondFast, secondSlow) << "held " << held;
        EXPECT_EQ (std::memcmp (&fFast, &fSlow, sizeof fSlow), 0) << "held " << held;
    }
}

INSTANTIATE_TEST_SUITE_P (Saturators, VectorForm, ::testing::ValuesIn (vectorForms()),
                          [] (const ::testing::TestParamInfo<const kernels::Kernels*>& form)
                          { return std::string (form.param != nullptr ? form.param->name : "missing"); });

// Both forms take the library's float tanh at their close-input midpoints (the argument itself below 2^-25),
// to the bit, though neither calls it for small arguments: a repeated input's midpoint is that input, so
// pairs of equal inputs walk the curve through values of every size and both signs.
TEST (Saturators, MidpointTanhIsTheLibrarys)
{
    std::vector<float> points;
    for (std::uint32_t bits = 0x32000000u; bits < 0x41c80000u; bits += 997u) // 2^-27 to 25
        for (std::uint32_t sign : { 0u, 0x80000000u })
        {
            const std::uint32_t pattern = bits | sign;
            float m;
            std::memcpy (&m, &pattern, sizeof m);
            points.push_back (m);
        }
    std::vector<float> pairs;
    for (float m : points)
        pairs.insert (pairs.end(), { m, m });
    std::vector<const kernels::Kernels*> forms { &kernels::baseline() };
    for (const auto* form : vectorForms())
        if (form != nullptr)
            forms.push_back (form);
    for (const auto* form : forms)
    {
        auto y = pairs;
        float xPrev = 0.0f;
        double fPrev = 0.0;
        form->tanh (y.data(), static_cast<int> (y.size()), xPrev, fPrev);
        for (size_t i = 0; i < points.size(); ++i)
        {
            const float m = points[i], expected = std::abs (m) < 2.98023224e-08f ? m : std::tanh (m);
            ASSERT_EQ (std::memcmp (&y[2 * i + 1], &expected, sizeof expected), 0)
                << form->name << ": tanh of " << m << " gave " << y[2 * i + 1] << ", the library " << expected;
        }
    }
}
