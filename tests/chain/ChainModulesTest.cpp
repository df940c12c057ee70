// The transpose, the pedals and the effects as heard through the whole processor: bypass switches
// fade instead of cutting, the transpose shifts, and a mono input reaches both effect channels.
#include "ChainTestSupport.h"

namespace
{
using namespace zalmor::chaintest;

constexpr double rate = 48000.0;
constexpr int block = 256;

std::vector<std::vector<float>> stereoSine (double frequency, int numSamples, float amplitude, int start)
{
    const auto s = sine (frequency, rate, numSamples, amplitude, start);
    return { s, s };
}

// Runs three processors on the same sine: `switched` gets `bypassId` turned on after the warm-up,
// `kept` stays as it was, `plain` never had the modules on. Returns the three left channels of the
// part after the switch.
struct FadeRun
{
    std::vector<float> switched, kept, plain;
};

FadeRun runBypassSwitch (const Settings& modulesOn, const char* bypassId, int warmUp, int after)
{
    ChainProcessor switched, kept, plain;
    for (auto* chain : { &switched, &kept })
        chain->set (modulesOn);
    for (auto* chain : { &switched, &kept, &plain })
        chain->prepare (rate, block);

    const auto warm = stereoSine (220.0, warmUp, 0.3f, 0);
    for (auto* chain : { &switched, &kept, &plain })
        chain->run (warm);

    switched.set (bypassId, 1);
    const auto rest = stereoSine (220.0, after, 0.3f, warmUp);
    return { switched.run (rest)[0], kept.run (rest)[0], plain.run (rest)[0] };
}

// Fraction of the modules' contribution still present in samples from .. to of the switched run.
double remaining (const FadeRun& r, size_t from, size_t to)
{
    return sumAbsDifference (r.switched, r.plain, from, to) / sumAbsDifference (r.kept, r.plain, from, to);
}

struct BypassCase
{
    const char* name;
    Settings modulesOn;
    const char* bypassId;
};

void PrintTo (const BypassCase& c, std::ostream* os) { *os << c.name; }

class BypassSwitch : public ::testing::TestWithParam<BypassCase>
{
};

TEST_P (BypassSwitch, FadesTheModulesOutInsteadOfCutting)
{
    const auto r = runBypassSwitch (GetParam().modulesOn, GetParam().bypassId, 24000, 24000);
    ASSERT_GT (sumAbsDifference (r.kept, r.plain, 0, 48), 1.0e-3) << "the modules must be audible before the switch";

    // An 8 ms fade: most of the sound is still there in the first millisecond, little after 40 ms.
    EXPECT_GT (remaining (r, 0, 48), 0.6);
    EXPECT_LT (remaining (r, 1920, 2400), 0.1);

    // Once faded, the modules leave the signal exactly as if they had never been on.
    for (size_t i = 12000; i < r.switched.size(); ++i)
        ASSERT_EQ (r.switched[i], r.plain[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, BypassSwitch,
    ::testing::Values (
        BypassCase { "PedalBypass", { { "pedalChain", 0x0021 }, { "p1On", 1 }, { "p2On", 1 } }, "pedalbypass" },
        BypassCase { "FxBypass",
                     { { "fx1On", 1 }, { "fx1Mix", 0.5f }, { "fx1Time", 0.1f }, { "fx2On", 1 }, { "fx2Blend", 0.5f },
                       { "fx3On", 1 }, { "fx3b250", 9.0f } },
                     "fxbypass" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct TransposeCase
{
    const char* name;
    int semitones;
};

void PrintTo (const TransposeCase& c, std::ostream* os) { *os << c.name; }

class TransposeThroughTheChain : public ::testing::TestWithParam<TransposeCase>
{
};

TEST_P (TransposeThroughTheChain, ShiftsThePitchAndReturnsToDryWhenSwitchedOff)
{
    const double in = 220.0;
    const double out = in * std::pow (2.0, GetParam().semitones / 12.0);

    ChainProcessor shifted, dry;
    shifted.set ("transpose", static_cast<float> (GetParam().semitones));
    shifted.set ("transposeon", 1);
    shifted.prepare (rate, block);
    dry.prepare (rate, block);

    const int length = 24000;
    const auto signal = stereoSine (in, length, 0.3f, 0);
    const auto y = shifted.run (signal);
    dry.run (signal);
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& v = y[static_cast<size_t> (channel)];
        EXPECT_GT (powerAt (v, 12000, 24000, out, rate), 100.0 * powerAt (v, 12000, 24000, in, rate)) << "channel " << channel;
    }

    // Switched off it fades back and then leaves the signal untouched.
    shifted.set ("transposeon", 0);
    const auto rest = stereoSine (in, length, 0.3f, length);
    const auto after = shifted.run (rest);
    const auto reference = dry.run (rest);
    EXPECT_GT (sumAbsDifference (after[0], reference[0], 0, 480) / 480.0, 0.05) << "cut instead of faded";
    for (size_t i = 12000; i < after[0].size(); ++i)
        ASSERT_EQ (after[0][i], reference[0][i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Cases, TransposeThroughTheChain,
                          ::testing::Values (TransposeCase { "OctaveUp", 12 }, TransposeCase { "FifthDown", -7 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct MonoCase
{
    const char* name;
    Settings effects;
};

void PrintTo (const MonoCase& c, std::ostream* os) { *os << c.name; }

class MonoInputStereoOutput : public ::testing::TestWithParam<MonoCase>
{
};

TEST_P (MonoInputStereoOutput, EffectsWorkOnBothChannels)
{
    ChainProcessor chain;
    ASSERT_TRUE (chain.makeMonoInStereoOut());
    chain.set (GetParam().effects);
    chain.prepare (rate, block);
    chain.runSilence (48000); // the echo time glides to its setting after the reset

    // A click on the one input channel; whatever the second channel held is not an input.
    std::vector<std::vector<float>> click (2, std::vector<float> (48000, 0.0f));
    click[0][0] = 0.5f;
    click[1][0] = 0.9f;
    const auto y = chain.run (click);

    const auto energy = [&] (int channel, size_t from, size_t to)
    {
        double e = 0.0;
        for (size_t i = from; i < to; ++i)
            e += static_cast<double> (y[static_cast<size_t> (channel)][i]) * y[static_cast<size_t> (channel)][i];
        return e;
    };
    // The effects' own sound, after the dry click.
    const double left = energy (0, 64, 48000), right = energy (1, 64, 48000);
    EXPECT_GT (left, 1.0e-4);
    EXPECT_GT (right, 0.1 * left);

    if (GetParam().effects.front().first == std::string ("fx1On"))
    {
        // 40 ms after the click (which comes out as late as the reported latency): the echo on both
        // channels at the same place.
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& v = y[static_cast<size_t> (channel)];
            const auto peak = std::max_element (v.begin() + 64, v.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_NEAR (static_cast<double> (peak - v.begin()), 0.04 * rate + chain.processor.getLatencySamples(), 3.0)
                << "channel " << channel;
        }
    }
    else
    {
        // The chamber widens the mono source: the two channels differ.
        EXPECT_GT (sumAbsDifference (y[0], y[1], 64, 48000), 0.01 * std::sqrt (left));
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, MonoInputStereoOutput,
    ::testing::Values (
        MonoCase { "Echo", { { "fx1On", 1 }, { "fx1Mix", 1 }, { "fx1Time", 0 }, { "fx1Feedback", 0 }, { "fx1PingPong", 0 } } },
        MonoCase { "Chamber", { { "fx2On", 1 }, { "fx2Blend", 0.5f } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A mono input runs the pedals on its one channel; the output must be what a stereo input with the
// same signal on both channels gives, with the amplifier and cabinet playing or bypassed.
TEST (MonoInputStereoOutput, PedalsSoundAsOnEqualStereoChannels)
{
    const Settings pedals { { "pedalChain", 0x72 }, { "p2On", 1 }, { "p7On", 1 }, { "p2Mix", 0.6f }, { "p2Dist", 0.8f } };
    const auto x = sine (196.0, rate, 24000, 0.4f);
    for (const bool amplifier : { false, true })
    {
        const Settings path { { "ampbypass", amplifier ? 0.0f : 1.0f }, { "irenable", amplifier ? 1.0f : 0.0f } };
        ChainProcessor mono, stereo;
        ASSERT_TRUE (mono.makeMonoInStereoOut());
        for (auto* chain : { &mono, &stereo })
        {
            chain->set (pedals);
            chain->set (path);
            chain->prepare (rate, block);
        }
        const auto fromMono = mono.run ({ x, std::vector<float> (x.size(), 0.3f) });
        const auto fromStereo = stereo.run ({ x, x });
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (sumAbsDifference (fromMono[static_cast<size_t> (channel)], fromStereo[static_cast<size_t> (channel)], 0, x.size()), 0.0)
                << "channel " << channel << (amplifier ? " through the amplifier" : " with the amplifier bypassed");
        EXPECT_GT (sumAbsDifference (fromMono[0], x, 0, x.size()), 1.0) << "the pedals changed nothing";
    }
}
} // namespace

namespace
{
using namespace zalmor::chaintest;

bool allFinite (const std::vector<std::vector<float>>& channels)
{
    for (const auto& channel : channels)
        for (float x : channel)
            if (! std::isfinite (x))
                return false;
    return true;
}

// A raw value the host left non-finite must not poison the chain: the output stays finite while it
// lasts, and the states it reached leave nothing behind once the value is sane again.
TEST (NonFiniteControl, FirstGateThresholdNeverPoisonsTheOutput)
{
    ChainProcessor chain;
    chain.set ({ { "gatebypass", 0.0f }, { "gate", -60.0f }, { "fx1On", 1.0f }, { "fx1Feedback", 0.5f } });
    chain.prepare();
    const auto note = sine (220.0, chain.rate, 4096, 0.3f);

    for (float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() })
    {
        chain.setRaw ("gate", poison);
        EXPECT_TRUE (allFinite (chain.run ({ note, note }))) << poison;
        chain.setRaw ("gate", -60.0f);
        const auto after = chain.run ({ note, note });
        EXPECT_TRUE (allFinite (after)) << poison;
        EXPECT_GT (powerAt (after[0], 2048, 4096, 220.0, chain.rate), 1.0e-4) << poison;
    }
}
} // namespace
