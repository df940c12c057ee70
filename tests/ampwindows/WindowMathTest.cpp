// The pure mapping from the "Gain" control to windows, weights, names and alignment delays.
#include "processor/AmpModelWindow.h"
#include "processor/GainCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Checks the arithmetic that turns a gain value into capture steps, blend weights, names, delays
// and levels in dB, against worked values. A gain is rounded to a step, a step determines a window
// of three adjacent steps, and the weights divide the blend between the entries of such a window.
// windowFrom builds a window of consecutive steps for the weight test. The tests share no state.
zalmor::AmpModelWindow windowFrom (int first)
{
    zalmor::AmpModelWindow w;
    for (int i = 0; i < 3; ++i)
        w.entries[(size_t) i].profile = first + i;
    return w;
}

TEST (WindowMath, GainRoundsToTheNearestStepWithinOneToNine)
{
    // Halves round up, so 1.49 gives 1 and 1.5 gives 2, and values beyond the ends stop at 1 or 9.
    // NaN, which fails every ordered comparison, has to land on 1.
    const struct
    {
        float gain;
        int step;
    } cases[] = { { 0.2f, 1 }, { 1.0f, 1 }, { 1.49f, 1 }, { 1.5f, 2 }, { 6.2f, 6 }, { 6.4f, 6 }, { 6.6f, 7 },
                  { 9.0f, 9 }, { 9.7f, 9 }, { std::numeric_limits<float>::quiet_NaN(), 1 } };
    for (const auto& c : cases)
        EXPECT_EQ (zalmor::profileFromGain (c.gain), c.step) << c.gain;
}

TEST (WindowMath, WindowsHoldThreeAdjacentStepsInsideOneToNine)
{
    // Entry 0 only pads the table so that it can be indexed by step. The window centres on its
    // step except at the ends: step 5 starts at 4, while 1 and 2 both start at 1.
    const int firstFor[10] = { 0, 1, 1, 2, 3, 4, 5, 6, 7, 7 };
    for (int step = 1; step <= 9; ++step)
        EXPECT_EQ (zalmor::firstWindowStep (step), firstFor[step]) << step;
}

TEST (WindowMath, WeightsBlendTheTwoStepsAroundTheGain)
{
    // A gain of 6.3 in the window 5, 6, 7 lies 0.3 of the way from 6 to 7, so 6 gets 0.7 and 7
    // gets 0.3.
    const struct
    {
        int first;
        float gain;
        std::array<float, 3> weights;
    } cases[] = {
        { 5, 6.3f, { 0.0f, 0.7f, 0.3f } }, { 7, 9.0f, { 0.0f, 0.0f, 1.0f } }, { 4, 5.0f, { 0.0f, 1.0f, 0.0f } },
        { 4, 5.4f, { 0.0f, 0.6f, 0.4f } }, { 5, 5.6f, { 0.4f, 0.6f, 0.0f } }, { 1, 1.0f, { 1.0f, 0.0f, 0.0f } },
        { 7, 2.0f, { 1.0f, 0.0f, 0.0f } }, // outside the window: its nearest end
        { 1, 8.5f, { 0.0f, 0.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        const auto w = zalmor::computeProfileWeights (windowFrom (c.first), c.gain);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR (w[i], c.weights[i], 1e-5f) << "window " << c.first << " gain " << c.gain << " entry " << i;
        EXPECT_NEAR (w[0] + w[1] + w[2], 1.0f, 1e-6f);
    }
}

TEST (WindowMath, CaptureNamesFollowBankAndBoost)
{
    // The first flag puts a b before amp and the second puts one after it, so swapped arguments
    // would show up.
    EXPECT_STREQ (zalmor::captureBaseName (false, false), "amp");
    EXPECT_STREQ (zalmor::captureBaseName (true, false), "bamp");
    EXPECT_STREQ (zalmor::captureBaseName (false, true), "ampb");
    EXPECT_STREQ (zalmor::captureBaseName (true, true), "bampb");
}

TEST (WindowMath, OnlyTheChannelBanksDelayTheirHigherSteps)
{
    // Rows: group 0..3; columns: steps 1..9.
    const int delays[4][9] = { { 0, 0, 0, 0, 0, 0, 0, 0, 0 },
                               { 0, 0, 0, 0, 1, 1, 1, 1, 1 },
                               { 0, 0, 0, 0, 0, 0, 0, 0, 0 },
                               { 0, 0, 1, 1, 1, 1, 1, 1, 1 } };
    for (int g = 0; g < 4; ++g)
        for (int s = 1; s <= 9; ++s)
            EXPECT_EQ (zalmor::captureAlignmentDelay (g, s), delays[g][s - 1]) << g << " " << s;
    // Steps outside 1 to 9 get no delay. For step 10 this differs from clamping, since step 9 of
    // group 3 has a delay of 1.
    EXPECT_EQ (zalmor::captureAlignmentDelay (3, 0), 0);
    EXPECT_EQ (zalmor::captureAlignmentDelay (3, 10), 0);
}

TEST (GainCurves, ModelLevelFollowsItsTablesAndTheLowGainTerm)
{
    // 11-point value at x = 6.25 is -0.61, the fine curve at 6 is -2.388.
    EXPECT_NEAR (zalmor::ampModelLevelDb (false, false, 6.0f), -0.61f + 0.6f * -2.388f, 1e-3f);
    // At gain 1: 3.78 + 0.6 x -2.497 - 1.5.
    EXPECT_NEAR (zalmor::ampModelLevelDb (false, false, 1.0f), 3.78f + 0.6f * -2.497f - 1.5f, 1e-3f);
    // The channel bank has no fine curve.
    EXPECT_NEAR (zalmor::ampModelLevelDb (true, false, 9.0f), -0.66f, 1e-4f);
    EXPECT_NEAR (zalmor::ampModelLevelDb (false, true, 9.0f), -0.39f + 0.6f * -1.943f, 1e-3f);
    EXPECT_NEAR (zalmor::ampModelLevelDb (true, true, 5.0f), -0.37f + 0.6f * -0.041f, 1e-3f);
    // Out-of-range gains clamp.
    EXPECT_EQ (zalmor::ampModelLevelDb (false, false, -3.0f), zalmor::ampModelLevelDb (false, false, 1.0f));
    EXPECT_EQ (zalmor::ampModelLevelDb (false, false, 20.0f), zalmor::ampModelLevelDb (false, false, 9.0f));
}

TEST (GainCurves, CabinetCurvesPassTheirMeasuredPointsAndStayInRange)
{
    const float response1Group0[9] = { -9.559f, -9.636f, -9.484f, -9.777f, -9.901f, -10.03f, -9.74f, -9.025f, -8.885f };
    for (int g = 1; g <= 9; ++g)
        EXPECT_NEAR (zalmor::cabinetCurveDb (1, false, false, static_cast<float> (g)), response1Group0[g - 1], 1e-3f);

    // The gain increment of 1/16 is exact in binary, so the loop reaches 9.0 itself and tests 129
    // gains per curve, most of them between the measured points.
    for (int response = 1; response <= 3; ++response)
        for (int group = 0; group < 4; ++group)
            for (float gain = 1.0f; gain <= 9.0f; gain += 0.0625f)
            {
                const float db = zalmor::cabinetCurveDb (response, (group & 1) != 0, (group & 2) != 0, gain);
                EXPECT_GE (db, -10.5f);
                EXPECT_LE (db, -6.2f);
            }

    // Responses outside 1 to 3 give exactly 0 dB, which leaves the level unchanged.
    EXPECT_EQ (zalmor::cabinetCurveDb (0, true, true, 5.0f), 0.0f);
    EXPECT_EQ (zalmor::cabinetCurveDb (4, false, false, 5.0f), 0.0f);
    EXPECT_NEAR (zalmor::cabinetLevelDb (3, 9.0f), -2.22f, 1e-5f);
    EXPECT_NEAR (zalmor::cabinetLevelDb (7, 1.0f), -2.42f, 1e-5f); // group clamped to 3
    EXPECT_NEAR (zalmor::cabinetLevelDb (0, 1.4f), -0.62f + 0.17f * 0.5f, 1e-5f);
}
} // namespace
