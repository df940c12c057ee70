// The cabinet output trim: which level terms apply for each response and whether the amplifier runs,
// and decibel settings that are not numbers never reaching a gain.
#include "processor/PluginProcessor.h"

#include "processor/GainCurves.h"

#include <gtest/gtest.h>

// Passes its arguments straight to the processor's trim calculation. It stands outside the
// anonymous namespace, because a type in there could not be named by a class in another source
// file.
struct CabinetTrimProbe
{
    static float target (ZALMORAudioProcessor& p, int response, bool bank, bool boost, float gain, bool ampRuns)
    {
        return p.cabinetTrimTarget (response, bank, boost, gain, ampRuns);
    }
};

namespace
{
float db (float value) { return std::pow (10.0f, value / 20.0f); }

TEST (CabinetTrim, LevelTermsPerResponse)
{
    ZALMORAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    const float gain = 6.5f;
    // The term shared by the rows for responses 1 to 3, taken at the same gain that each row
    // passes in.
    const float level = zalmor::cabinetLevelDb (zalmor::captureGroup (true, false), gain);
    struct Case { int response; bool bank; bool ampRuns; float expected; };
    // With response 0 the gain setting is taken back: 6.5 dB gives a factor of about 0.473, and
    // the 3.495 dB added while the amplifier runs raises it to about 0.708. Response 4 stays at 1
    // whatever the flags.
    const Case cases[] = {
        { 0, false, false, db (-6.5f) },
        { 0, false, true, db (-6.5f + 3.495f) },
        { 0, true, true, db (-6.5f + 3.964f) },
        { 4, true, true, 1.0f },  // the user's response is levelled when loaded
        { 4, false, false, 1.0f },
        { 1, true, false, db (level - 6.6f - 6.674398f) },
        { 3, true, false, db (level - 0.35f - 6.6f - 6.342528f) },
        { 2, true, true, db (level - 0.3f - 6.6f + zalmor::cabinetCurveDb (2, true, false, gain) - 0.19f) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (CabinetTrimProbe::target (processor, c.response, c.bank, false, gain, c.ampRuns), c.expected, 1e-4f)
            << "response " << c.response << " amp " << c.ampRuns;
}

TEST (DecibelGainCache, NeverTakesUpANonFiniteSetting)
{
    zalmor::DecibelGainCache cache;
    EXPECT_NEAR (cache.getGain (-6.0f), db (-6.0f), 1e-6f);
    // Each bad value must return the gain of the last good setting, about 0.501 for -6 dB.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        EXPECT_NEAR (cache.getGain (bad), db (-6.0f), 1e-6f);
    EXPECT_NEAR (cache.getGain (-6.0f), db (-6.0f), 1e-6f);
    // Exactly zero, where the plain formula would still give 0.00001.
    EXPECT_EQ (cache.getGain (-100.0f), 0.0f);
    EXPECT_NEAR (cache.getGain (12.0f), db (12.0f), 1e-5f);
}
} // namespace
