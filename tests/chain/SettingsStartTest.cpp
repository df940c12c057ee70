// A new instance, a restored project and a host's reset play their settings from the first sample: the echo's first
// repeats land at the set time, and no blend, fade, level or gain glides in from a default.
#include "ChainTestSupport.h"

#include <algorithm>
#include <string>

namespace zalmor::dsp
{
// A pedal's smoothed values, read only.
struct PedalProbe
{
    static float levelCurrent (const PedalBase& p) { return p.levelCurrent; }
    static float levelTarget (const PedalBase& p) { return p.levelTarget; }
    static float mixCurrent (const PedalBase& p) { return p.mixCurrent; }
    static float mixTarget (const PedalBase& p) { return p.mixTarget; }
    static float fadeCurrent (const PedalBase& p) { return p.fadeCurrent; }
};
} // namespace zalmor::dsp

namespace
{
using zalmor::dsp::PedalProbe;
using namespace zalmor::chaintest;

constexpr double rate = 48000.0;

// 40 ms repeats at half level, fully wet, with the chamber, the contour and a pedal on at settings far from
// their defaults; only these colour the sound.
const Settings projectSettings = {
    { "fx1On", 1 },        { "fx1Time", 0 },     { "fx1Feedback", 0.5f }, { "fx1Mix", 1 },     { "fx1PingPong", 0 },
    { "fx2On", 1 },        { "fx2Blend", 0.2f }, { "fx3On", 1 },          { "fx3b1k", 6 },     { "p1On", 1 },
    { "p1Level", 0.2f },   { "p1Mix", 0.3f },    { "pedalChain", 0x0001 }, { "input", -6 },    { "output", -3 },
};

juce::MemoryBlock savedProject()
{
    ChainProcessor source;
    source.set (projectSettings);
    juce::MemoryBlock state;
    source.processor.getStateInformation (state);
    return state;
}

enum class Start
{
    settingsBeforePrepare,
    restoreBeforePrepare,
    restoreAfterPrepare,
    restoreWhilePlaying,
    resetAfterChanges,
};

struct StartCase
{
    const char* name;
    Start start;
};

void PrintTo (const StartCase& c, std::ostream* os) { *os << c.name; }

class SettingsStart : public ::testing::TestWithParam<StartCase>
{
};

TEST_P (SettingsStart, FirstRepeatsLandAtTheSetTime)
{
    const auto start = GetParam().start;
    ChainProcessor chain;
    const auto state = savedProject();
    if (start == Start::settingsBeforePrepare)
        chain.set (projectSettings);
    if (start == Start::restoreBeforePrepare)
        chain.processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    chain.prepare (rate);
    if (start == Start::restoreWhilePlaying)
        chain.runSilence (24000); // the defaults' echo time, 446 ms, is what the lines run at
    if (start == Start::restoreAfterPrepare || start == Start::restoreWhilePlaying)
        chain.processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    if (start == Start::resetAfterChanges)
    {
        // Settings changed while stopped would glide in the next run; the host's reset starts them set.
        chain.runSilence (24000);
        chain.set (projectSettings);
        chain.processor.reset();
    }

    // The first 200 ms after a click.
    const int total = static_cast<int> (0.2 * rate);
    std::vector<std::vector<float>> click (2, std::vector<float> (static_cast<size_t> (total), 0.0f));
    click[0][0] = click[1][0] = 0.5f;
    const auto y = chain.run (click);

    // Straight after the first chunk every smoothed value already sits at its target.
    const auto m = chain.modules();
    EXPECT_EQ (m.echo().delayCurrent, m.echo().delayTarget);
    EXPECT_EQ (m.echo().mixCurrent, m.echo().mixTarget);
    EXPECT_EQ (m.echo().feedbackCurrent, m.echo().feedbackTarget);
    EXPECT_EQ (m.echo().fadeCurrent, 1.0f);
    EXPECT_EQ (m.chamber().blendCurrent, m.chamber().blendTarget);
    EXPECT_EQ (m.chamber().fadeCurrent, 1.0f);
    EXPECT_EQ (m.contour().fadeCurrent, 1.0f);
    const auto& pedal = m.board().scream;
    EXPECT_EQ (PedalProbe::levelCurrent (pedal), PedalProbe::levelTarget (pedal));
    EXPECT_EQ (PedalProbe::mixCurrent (pedal), PedalProbe::mixTarget (pedal));
    EXPECT_EQ (PedalProbe::fadeCurrent (pedal), 1.0f);

    // Each repeat 40 ms after the one before (and a few samples for the repeats' tone filters), below half
    // the level of the one before (the tone filters take the click's top). Gliding in from the defaults'
    // 446 ms, the first repeats came hundreds of samples late.
    const auto& left = y[0];
    const auto peakNear = [&] (int centre)
    {
        const auto from = left.begin() + std::max (0, centre - 240);
        const auto to = left.begin() + std::min (total, centre + 240);
        return std::max_element (from, to, [] (float a, float b) { return std::abs (a) < std::abs (b); });
    };
    const int spacing = static_cast<int> (0.04 * rate);
    auto previous = peakNear (chain.processor.getLatencySamples());
    ASSERT_GT (std::abs (*previous), 0.05f);
    for (int repeat = 1; repeat <= 4; ++repeat)
    {
        const auto peak = peakNear (static_cast<int> (previous - left.begin()) + spacing);
        EXPECT_NEAR (static_cast<double> (peak - previous), spacing + 2.0, 2.0) << "repeat " << repeat;
        const float ratio = std::abs (*peak) / std::abs (*previous);
        EXPECT_GT (ratio, 0.25f) << "repeat " << repeat;
        EXPECT_LT (ratio, 0.6f) << "repeat " << repeat;
        previous = peak;
    }
}

INSTANTIATE_TEST_SUITE_P (Starts, SettingsStart,
                          ::testing::Values (StartCase { "SettingsBeforePrepare", Start::settingsBeforePrepare },
                                             StartCase { "RestoreBeforePrepare", Start::restoreBeforePrepare },
                                             StartCase { "RestoreAfterPrepare", Start::restoreAfterPrepare },
                                             StartCase { "RestoreWhilePlaying", Start::restoreWhilePlaying },
                                             StartCase { "ResetAfterChanges", Start::resetAfterChanges }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
