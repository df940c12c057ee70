// The tuner drop-down's path and the timer period the animations ask for.

#include "editor/AnimationTiming.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zalmor::editor;

TEST (TunerDropDown, FallsFromAboveToItsRestingPlaceInTheDropTime)
{
    struct Case
    {
        double elapsedMs;
        int designY;
    };
    const Case cases[] = {
        { -50.0, -180 },   // before the switch counts as the start
        { 0.0, -180 },
        { 70.0, 299 },     // (1 - 0.75^4) x 700 - 180 = 298.5: a quarter of the time, two thirds of the way
        { 140.0, 476 },    // (1 - 0.5^4) x 700 - 180 = 476.25
        { 280.0, 520 },
        { 10000.0, 520 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tunerDropDesignY (tunerDropProgress (c.elapsedMs)), c.designY) << c.elapsedMs;

    EXPECT_EQ (tunerDropProgress (std::numeric_limits<double>::quiet_NaN()), 0.0);

    // Its window bounds follow the layout transform: scale 0.5 at the minimum size.
    EXPECT_EQ (tunerDropBounds (LayoutTransform::forSize (1000, 674), 520), juce::Rectangle<int> (50, 260, 900, 90));
}

TEST (TimerPeriod, FastOnlyWhileSomethingMoves)
{
    EXPECT_EQ (wantedTimerPeriodMs (false, false), 33);
    EXPECT_EQ (wantedTimerPeriodMs (true, false), 16);
    EXPECT_EQ (wantedTimerPeriodMs (false, true), 16);
    EXPECT_EQ (pageSlideProgress (-10.0), 0.0f);
    EXPECT_EQ (pageSlideProgress (150.0), 0.5f);
    EXPECT_EQ (pageSlideProgress (450.0), 1.0f);
}
