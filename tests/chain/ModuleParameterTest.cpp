// Which parameter feeds which module input, with the conversions on the way, and the tail length the
// host is told.
#include "ChainTestSupport.h"

#include <functional>
#include <string>

namespace
{
using namespace zalmor::chaintest;
using zalmor::dsp::echoDivisionBeats;

// Every prepare call below uses this rate, because the cases turn expected seconds into samples
// with it: 0.125 s is 6000 samples. A chain prepared at another rate would miss those delay
// targets.
constexpr double rate = 48000.0;

// The cases fill this struct by position, so the field order is part of every case: a field added
// or moved here shifts the values in the initialisers below.
struct UpdateCase
{
    const char* name;
    Settings settings;
    // Written through setRaw once the chain is prepared, for values that the parameter's own range
    // could alter, such as NaN or 2.6 for a type.
    Settings rawValues;
    // No play head when empty; a play head reporting no tempo when it holds NaN.
    std::optional<double> hostTempo;
    std::function<void (const ModuleWiringInspector&)> check;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of UpdateCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo (const UpdateCase& c, std::ostream* os) { *os << c.name; }

class ModuleUpdate : public ::testing::TestWithParam<UpdateCase>
{
};

// Takes one case through a host's usual order: settings, play head, prepare, then a block of
// audio. The block is what carries the raw values and the host's tempo to the modules, so the
// check runs only after it.
TEST_P (ModuleUpdate, FeedsTheModules)
{
    const auto& c = GetParam();
    ChainProcessor chain;
    chain.set (c.settings);
    // Declared after the chain and therefore destroyed before it, while the processor holds only a
    // plain pointer to it. The pointer is cleared at the end of the test for that reason.
    std::optional<FakePlayHead> playHead;
    if (c.hostTempo.has_value())
    {
        // The empty optional already means that there is no play head, so NaN marks the other case
        // and becomes an empty tempo here. It has to be found with isnan, since NaN never compares
        // equal, not even to itself.
        playHead.emplace (std::isnan (*c.hostTempo) ? std::optional<double>() : c.hostTempo);
        chain.processor.setPlayHead (&*playHead);
    }
    chain.prepare (rate);
    for (const auto& [id, value] : c.rawValues)
        chain.setRaw (id, value);
    // A run as long as the prepared block makes exactly one processBlock call, so the checks see
    // the modules after a single update. That is what lets the spread and width cases show that a
    // current value starts at its target.
    chain.runSilence (chain.block);
    c.check (chain.modules());
    chain.processor.setPlayHead (nullptr);
}

const auto noTempo = std::numeric_limits<double>::quiet_NaN();

// Each case changes a few parameters and reads the module fields they end up in. Two chamber cases
// have their numbers only in the table: a raw type of 2.6 rounds to 3, while 3.7 rounds to 4 and
// is then limited to 3, the highest type. The unsynced echo at 0.35 plays 0.446 s, which is 21408
// samples at 48 kHz.
INSTANTIATE_TEST_SUITE_P (
    Cases, ModuleUpdate,
    ::testing::Values (
        UpdateCase { "PedalSwitchedOnButOutOfTheChainStaysOff",
                     { { "pedalChain", 0x0321 }, { "p1On", 1 }, { "p4On", 1 }, { "gatebypass", 0 } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         // The chain holds one pedal number per hex digit, counted from 1 with 0
                         // for an empty place. 0x0321 therefore contains pedals 1, 2 and 3, and
                         // pedal 4 is missing although p4On is set.
                         EXPECT_EQ (m.board().chainValue, 0x0321);
                         EXPECT_TRUE (m.board().scream.enabled);
                         EXPECT_FALSE (m.board().snarl.enabled); // in the chain, switched off
                         EXPECT_FALSE (m.board().chaos.enabled); // switched on, not in the chain
                         // The pedal gate runs only when the first gate is not bypassed and at
                         // least one pedal is enabled. Here Scream meets the second condition; the
                         // constructor's gatebypass of 1 had to be undone for the first.
                         EXPECT_TRUE (m.pedalGate().active);
                     } },
        UpdateCase { "PedalBypassClearsEveryPedalAndIdlesTheirGate",
                     { { "pedalChain", 0x0021 }, { "p1On", 1 }, { "p2On", 1 }, { "pedalbypass", 1 } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_FALSE (m.board().scream.enabled);
                         EXPECT_FALSE (m.board().snarl.enabled);
                         EXPECT_FALSE (m.pedalGate().active);
                     } },
        UpdateCase { "PedalGateIdlesWithTheFirstGateOff",
                     { { "pedalChain", 0x0001 }, { "p1On", 1 }, { "gatebypass", 1 } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_TRUE (m.board().scream.enabled);
                         EXPECT_FALSE (m.pedalGate().active);
                     } },
        UpdateCase { "PedalGateTakesTheFirstGatesThreshold",
                     { { "gatebypass", 0 }, { "gate", -100.0f } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         // The threshold arrives as linear gain: -100 dB is 10^(-100/20) =
                         // 0.00001. The gate closes at 0.4 times that, 0.000004, and the gap
                         // between the two keeps a level near the threshold from switching it back
                         // and forth.
                         EXPECT_NEAR (m.pedalGate().openThreshold, 1.0e-5f, 1.0e-9f);
                         EXPECT_NEAR (m.pedalGate().closeThreshold, 4.0e-6f, 1.0e-9f);
                         EXPECT_FALSE (m.pedalGate().active); // no pedal enabled
                     } },
        UpdateCase { "UnsyncedEchoTime", { { "fx1Time", 0.35f }, { "fx1Sync", 0 } }, {}, {},
                     [] (const ModuleWiringInspector& m) { EXPECT_NEAR (m.echo().delayTarget, 0.446 * rate, 0.5); } },
        UpdateCase { "SyncedEchoTimeAtTheDefaultTempo", { { "fx1Time", 0.35f }, { "fx1Sync", 1 } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_TRUE (m.echo().sync);
                         EXPECT_DOUBLE_EQ (m.echo().bpm, 120.0);
                         // At 120 BPM a beat lasts 0.5 s, and the setting 0.35 picks a quarter of
                         // a beat when synced: 0.25 * 0.5 = 0.125 s, or 6000 samples.
                         EXPECT_NEAR (m.echo().delayTarget, 0.125 * rate, 0.5);
                     } },
        UpdateCase { "HostTempoAboveTheRangeIsLimited", { { "fx1Time", 0.35f }, { "fx1Sync", 1 } }, {}, 600.0,
                     [] (const ModuleWiringInspector& m)
                     {
                         // The processor keeps the tempo as the host reported it, and the limit of
                         // 400 applies only to what the echo receives. The delay is then 0.25 * 60
                         // / 400 = 0.0375 s, or 1800 samples.
                         EXPECT_DOUBLE_EQ (m.hostBpm(), 600.0);
                         EXPECT_DOUBLE_EQ (m.echo().bpm, 400.0);
                         EXPECT_NEAR (m.echo().delayTarget, 0.25 * 60.0 / 400.0 * rate, 0.5);
                     } },
        UpdateCase { "HostWithoutTempoLeavesTheDefault", {}, {}, noTempo,
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_DOUBLE_EQ (m.hostBpm(), 120.0);
                         EXPECT_DOUBLE_EQ (m.echo().bpm, 120.0);
                     } },
        UpdateCase { "ImplausibleHostTempoIsIgnored", {}, {}, 0.5,
                     [] (const ModuleWiringInspector& m)
                     {
                         // A tempo of 0.5 is dropped and the default stays, unlike 600 above,
                         // which is stored and limited later.
                         EXPECT_DOUBLE_EQ (m.hostBpm(), 120.0);
                         EXPECT_DOUBLE_EQ (m.echo().bpm, 120.0);
                     } },
        UpdateCase { "LongSyncedDelayIsLimitedToTheLine", { { "fx1Time", 1.0f }, { "fx1Sync", 1 } }, {}, 20.0,
                     [] (const ModuleWiringInspector& m)
                     {
                         // Checks the premise of the next line: the longest division asks for 18
                         // s, or 864000 samples, which is more than the line holds. The target
                         // then stops 4 samples short of the capacity.
                         ASSERT_DOUBLE_EQ (echoDivisionBeats[20] * 60.0 / m.echo().bpm, 18.0);
                         EXPECT_EQ (m.echo().delayTarget, static_cast<float> (m.echo().capacity - 4));
                     } },
        UpdateCase { "EchoLevelsSaturate", { { "fx1Mix", 0.8f }, { "fx1Feedback", 1.0f }, { "fx1Tone", 0.7f } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         // The mix is scaled by 1.25 and stops at 1, so 0.8 is already fully wet
                         // and 0.4 gives 0.5. Feedback is scaled by 0.99, so even the highest
                         // setting stays below 1 and the repeats still die away.
                         EXPECT_FLOAT_EQ (m.echo().mixTarget, 1.0f);
                         EXPECT_FLOAT_EQ (m.echo().feedbackTarget, 0.99f);
                         EXPECT_FLOAT_EQ (m.echo().cachedTone, 0.7f);
                     } },
        UpdateCase { "EchoLevelsBelowSaturation", { { "fx1Mix", 0.4f }, { "fx1Feedback", 0.5f }, { "fx1On", 1 } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_TRUE (m.echo().enabled);
                         EXPECT_FLOAT_EQ (m.echo().mixTarget, 0.5f);
                         EXPECT_FLOAT_EQ (m.echo().feedbackTarget, 0.495f);
                     } },
        UpdateCase { "EchoSpreadNeedsStereoAndPingPong", { { "fx1PingPong", 1 }, { "fxEchoStereo", 1 } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_TRUE (m.echo().stereo);
                         EXPECT_FLOAT_EQ (m.echo().spreadTarget, 1.0f);
                         EXPECT_FLOAT_EQ (m.echo().spreadCurrent, 1.0f); // the first chunk starts at its target
                     } },
        UpdateCase { "EchoSpreadOffWithoutPingPong", { { "fx1PingPong", 0 }, { "fxEchoStereo", 1 } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_FLOAT_EQ (m.echo().spreadTarget, 0.0f);
                         EXPECT_FLOAT_EQ (m.echo().spreadCurrent, 0.0f);
                     } },
        UpdateCase { "ChamberBlendSaturates", { { "fx2Blend", 0.75f }, { "fx2On", 1 } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_TRUE (m.chamber().enabled);
                         // The blend is scaled by 4/3 and stops at 1: 0.75 just reaches full, and
                         // the 0.3 of the next case gives 0.4.
                         EXPECT_FLOAT_EQ (m.chamber().blendTarget, 1.0f);
                     } },
        UpdateCase { "ChamberBlendBelowSaturation", { { "fx2Blend", 0.3f } }, {}, {},
                     [] (const ModuleWiringInspector& m) { EXPECT_NEAR (m.chamber().blendTarget, 0.4f, 1.0e-6f); } },
        UpdateCase { "ChamberTypeRoundsToTheNearest", {}, { { "fx2Type", 2.6f } }, {},
                     [] (const ModuleWiringInspector& m) { EXPECT_EQ (m.chamber().type, 3); } },
        UpdateCase { "ChamberTypeIsLimitedToSpring", {}, { { "fx2Type", 3.7f } }, {},
                     [] (const ModuleWiringInspector& m) { EXPECT_EQ (m.chamber().type, 3); } },
        UpdateCase { "ChamberDecayFollowsTheTypesScale", { { "fx2Decay", 0.5f }, { "fx2Type", 1 } }, {}, {},
                     [] (const ModuleWiringInspector& m) { EXPECT_NEAR (m.chamber().decaySeconds, 1.362f, 0.001f); } },
        UpdateCase { "ChamberDecayAtFullScale", { { "fx2Decay", 1.0f } }, { { "fx2Type", 2.0f } }, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         // The scale is read back from the module, so this case checks the decay
                         // formula and not the scale of type 2. With a scale of 1 the formula
                         // would give (0.025 + 0.25) * 40 = 11 s.
                         const float s = m.chamber().decayScale;
                         EXPECT_NEAR (m.chamber().decaySeconds, (40.0f * 0.000625f * s + 0.25f) * 40.0f * s, 1.0e-3f);
                     } },
        UpdateCase { "ChamberShimmerTarget", { { "fx2Shimmer", 1 } }, {}, {},
                     [] (const ModuleWiringInspector& m) { EXPECT_FLOAT_EQ (m.chamber().shimmerTarget, 1.0f); } },
        UpdateCase { "ChamberWidthNeedsStereo", { { "fxChamberStereo", 0 } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_FLOAT_EQ (m.chamber().widthTarget, 0.0f);
                         EXPECT_FLOAT_EQ (m.chamber().widthCurrent, 0.0f);
                     } },
        UpdateCase { "ContourBandsAndWeighting", { { "fx3On", 1 }, { "fx3b1k", 6.0f }, { "irenable", 0 } },
                     { { "fx3b16k", 30.0f } }, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_TRUE (m.contour().enabled);
                         EXPECT_FALSE (m.contour().irWeighting);
                         EXPECT_FLOAT_EQ (m.contour().gainDb[5], 6.0f);
                         EXPECT_TRUE (m.contour().active[5]);
                         // The raw 30 dB is limited to 12, while the 6 dB on fx3b1k passes
                         // unchanged. Both are boosts, so the compensation gain has to fall below
                         // 1 to offset them.
                         EXPECT_FLOAT_EQ (m.contour().gainDb[9], 12.0f);
                         EXPECT_FALSE (m.contour().active[0]);
                         EXPECT_LT (m.contour().compensationGain, 1.0f);
                     } },
        UpdateCase { "FxBypassClearsTheThreeSwitches",
                     { { "fx1On", 1 }, { "fx2On", 1 }, { "fx3On", 1 }, { "fxbypass", 1 } }, {}, {},
                     [] (const ModuleWiringInspector& m)
                     {
                         EXPECT_FALSE (m.echo().enabled);
                         EXPECT_FALSE (m.chamber().enabled);
                         EXPECT_FALSE (m.contour().enabled);
                     } },
        UpdateCase { "NonFiniteRawValuesAreHeldInRange", {},
                     { { "fx1Time", std::numeric_limits<float>::quiet_NaN() },
                       { "fx3b125", std::numeric_limits<float>::infinity() },
                       { "pedalChain", std::numeric_limits<float>::quiet_NaN() } },
                     {},
                     [] (const ModuleWiringInspector& m)
                     {
                         // A NaN time ends at the shortest delay, 0.04 s or 1920 samples, the same
                         // as a setting of 0.
                         EXPECT_NEAR (m.echo().delayTarget, 0.04 * rate, 0.5);
                         // Only finiteness is required of the infinite gain. A non-finite gain
                         // would spoil the band's coefficients, and a recursive filter keeps such
                         // a value in its state.
                         EXPECT_TRUE (std::isfinite (m.contour().gainDb[2]));
                         // An unreadable chain is an empty board, never a pedal order guessed from the bits.
                         EXPECT_EQ (m.board().chainValue, 0);
                     } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Redesigning a band costs work, so tiny moves are skipped. The test moves one band by 0.005 dB
// and then to 0.02 dB from the start, one step on each side of the limit.
TEST (ModuleUpdate, ContourBandIgnoresMovesBelowAHundredthOfADecibel)
{
    ChainProcessor chain;
    chain.set ("fx3On", 1);
    chain.prepare (rate);
    // Returns the biquad by value, so the copy taken as the reference stays as it was when later
    // blocks redesign the band.
    const auto band = [&] { return chain.modules().contour().bands[0][3]; };
    // Exact comparison is right here: a skipped design leaves the coefficients untouched, so any
    // difference at all means that the band was designed again.
    const auto sameDesign = [] (const zalmor::dsp::Biquad& a, const zalmor::dsp::Biquad& b)
    { return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2; };

    chain.setRaw ("fx3b250", 3.0f);
    chain.runSilence (chain.block);
    const auto designed = band();
    const float compensation = chain.modules().contour().compensationGain;

    chain.setRaw ("fx3b250", 3.005f);
    chain.runSilence (chain.block);
    EXPECT_TRUE (sameDesign (band(), designed));
    // The stored gain stays at the value the band was designed for, so it keeps describing the
    // filter that is really running.
    EXPECT_FLOAT_EQ (chain.modules().contour().gainDb[3], 3.0f);
    EXPECT_EQ (chain.modules().contour().compensationGain, compensation);

    chain.setRaw ("fx3b250", 3.02f);
    chain.runSilence (chain.block);
    EXPECT_FALSE (sameDesign (band(), designed));
    EXPECT_FLOAT_EQ (chain.modules().contour().gainDb[3], 3.02f);
}

// No block is run, so the settings can only have reached the shifter through prepare.
TEST (ModuleUpdate, PrepareHandsTheTransposeItsSettings)
{
    ChainProcessor chain;
    chain.set ("transpose", -7);
    chain.set ("transposeon", 1);
    chain.prepare (rate);
    EXPECT_EQ (chain.modules().transpose().getSemitones(), -7);
    EXPECT_TRUE (chain.modules().transpose().isEnabled());
    EXPECT_TRUE (chain.modules().transpose().isActive());
}

//==============================================================================
struct TailCase
{
    const char* name;
    Settings settings;
    // In seconds. The 0.15 of the silent cases is the answer when nothing rings, not a minimum: a
    // synced echo may report 0.125.
    double expected;
};

void PrintTo (const TailCase& c, std::ostream* os) { *os << c.name; }

class TailLength : public ::testing::TestWithParam<TailCase>
{
};

// The chain is neither prepared nor run, so the tail has to follow from the parameters and the
// default tempo alone.
TEST_P (TailLength, CoversTheEffectsThatRing)
{
    ChainProcessor chain;
    chain.set (GetParam().settings);
    EXPECT_NEAR (chain.processor.getTailLengthSeconds(), GetParam().expected, 1.0e-6);
}

const Settings echoOnce { { "fx1On", 1 }, { "fx1Mix", 0.3f }, { "fx1Time", 0.35f }, { "fx1Feedback", 0 } };

// Takes the base by value, so echoOnce itself stays unchanged. The additions go at the end, and
// since ChainProcessor::set applies entries in order, a repeated id overrides the base:
// fx1Feedback is set to 0 and then to 0.5.
Settings with (Settings base, const Settings& more)
{
    base.insert (base.end(), more.begin(), more.end());
    return base;
}

// With feedback the tail counts repeats until they fall to 0.001. For 0.5 the real feedback is
// 0.495, so log(0.001) / log(0.495) = 9.8 rounds up to 10, plus the first repeat makes 11, and 11
// * 0.446 s is about 4.9 s. Full feedback of 0.99 needs 689 repeats, which passes the 240 s limit
// with any delay above about 0.35 s. When echo and chamber both ring, the longer tail counts and
// they are not added.
INSTANTIATE_TEST_SUITE_P (
    Cases, TailLength,
    ::testing::Values (
        TailCase { "NothingRinging", {}, 0.15 },
        TailCase { "FxBypassWinsOverEverything", with (echoOnce, { { "fx2On", 1 }, { "fx2Shimmer", 1 }, { "fxbypass", 1 } }), 0.15 },
        TailCase { "EchoWithoutFeedbackIsOneRepeat", echoOnce, 0.446 },
        TailCase { "EchoSyncedAtTheDefaultTempo", with (echoOnce, { { "fx1Sync", 1 } }), 0.125 },
        TailCase { "EchoRepeatsUntilSixtyDecibelsDown", with (echoOnce, { { "fx1Feedback", 0.5f } }),
                   (std::ceil (std::log (0.001) / std::log (0.495)) + 1.0) * 0.446 },
        TailCase { "SilentEcho", with (echoOnce, { { "fx1Mix", 0 } }), 0.15 },
        TailCase { "Chamber", { { "fx2On", 1 }, { "fx2Blend", 0.5f } }, 12.0 },
        TailCase { "ChamberWithShimmer", { { "fx2On", 1 }, { "fx2Blend", 0.5f }, { "fx2Shimmer", 1 } }, 20.0 },
        TailCase { "SilentChamber", { { "fx2On", 1 }, { "fx2Blend", 0 } }, 0.15 },
        TailCase { "LongestOfEchoAndChamber", with (echoOnce, { { "fx2On", 1 }, { "fx2Blend", 0.5f } }), 12.0 },
        TailCase { "NeverBeyondFourMinutes", { { "fx1On", 1 }, { "fx1Mix", 1 }, { "fx1Time", 1 }, { "fx1Feedback", 1 } }, 240.0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// The tail must use the limited tempo, not the reported one: 60 BPM gives 0.25 s, while 600 plays
// as 400 and gives 0.0375 s. A block has to run first, because a play head may be asked for its
// position only during processBlock.
TEST (TailLength, FollowsTheTempoTheEchoPlaysAt)
{
    for (const auto& [hostTempo, beatSeconds] : { std::pair { 60.0, 1.0 }, std::pair { 600.0, 60.0 / 400.0 } })
    {
        ChainProcessor chain;
        chain.set (with (echoOnce, { { "fx1Sync", 1 } }));
        FakePlayHead playHead (hostTempo);
        chain.processor.setPlayHead (&playHead);
        chain.prepare (rate);
        chain.runSilence (chain.block);
        EXPECT_NEAR (chain.processor.getTailLengthSeconds(), 0.25 * beatSeconds, 1.0e-9) << hostTempo << " BPM";
        chain.processor.setPlayHead (nullptr);
    }
}

// Each pedal's update takes its controls in its own argument order, which for Chaos, Merciless and
// ZU-Z is not the order of the knobs on the pedal's face: a distinct value on every control shows
// which argument it lands in.
struct PedalArguments
{
    const char* name;
    int pedalIndex;
    Settings controls; // in the update's argument order, each with a value of its own
};

void PrintTo (const PedalArguments& c, std::ostream* os) { *os << c.name; }

class PedalUpdate : public ::testing::TestWithParam<PedalArguments>
{
};

TEST_P (PedalUpdate, TakesEachControlAsItsOwnArgument)
{
    const auto& c = GetParam();
    ChainProcessor chain;
    // Puts the pedal under test alone in the chain, whose numbers start at 1 while pedalIndex
    // starts at 0.
    chain.set ("pedalChain", static_cast<float> (c.pedalIndex + 1));
    chain.set (c.controls);
    chain.prepare (rate);
    chain.runSilence (chain.block);

    const auto& board = chain.modules().board();
    const float* given = nullptr;
    // The default branch stands for index 6. A further pedal needs a case of its own here, or its
    // values would be compared with those of Swole.
    switch (c.pedalIndex)
    {
        case 0: given = board.scream.parameterCache.values; break;
        case 1: given = board.snarl.parameterCache.values; break;
        case 2: given = board.hyper.parameterCache.values; break;
        case 3: given = board.chaos.parameterCache.values; break;
        case 4: given = board.merciless.mercilessCache.values; break;
        case 5: given = board.odx.parameterCache.values; break;
        default: given = board.swole.parameterCache.values; break;
    }
    // The pointer carries no length, so the list of controls sets how many values are read and
    // must not be longer than the pedal's cache.
    for (size_t k = 0; k < c.controls.size(); ++k)
        EXPECT_FLOAT_EQ (given[k], c.controls[k].second) << c.controls[k].first << " as argument " << k;
}

// The knobs step by 0.1 and the switches use 1 or 0, so two swapped arguments always show up.
// Swole has two switches and therefore sets one to 1 and the other to 0. The names become part of
// the test names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    EveryPedal, PedalUpdate,
    ::testing::Values (
        PedalArguments { "Scream", 0, { { "p1Drive", 0.1f }, { "p1Tone", 0.2f }, { "p1Level", 0.3f }, { "p1Mix", 0.4f }, { "p1Mode", 1 } } },
        PedalArguments { "Snarl", 1, { { "p2Dist", 0.1f }, { "p2Tone", 0.2f }, { "p2Level", 0.3f }, { "p2Mix", 0.4f }, { "p2Mode", 1 } } },
        PedalArguments { "Hyper", 2, { { "p3Fuzz", 0.1f }, { "p3Tone", 0.2f }, { "p3Burn", 0.3f }, { "p3Mix", 0.4f }, { "p3Mode", 1 } } },
        PedalArguments { "Chaos", 3, { { "p4Dist", 0.1f }, { "p4Low", 0.2f }, { "p4High", 0.3f }, { "p4Level", 0.4f }, { "p4Mix", 0.5f }, { "p4Mode", 1 } } },
        PedalArguments { "Merciless", 4, { { "p5Drive", 0.1f }, { "p5Tone", 0.2f }, { "p5Level", 0.3f } } },
        PedalArguments { "ZUZ", 5, { { "p6Drive", 0.1f }, { "p6Tone", 0.2f }, { "p6Level", 0.3f }, { "p6Bass", 0.4f }, { "p6Push", 1 } } },
        PedalArguments { "Swole", 6, { { "p7Loudness", 0.1f }, { "p7Filter", 0.2f }, { "p7Sustain", 0.3f }, { "p7Mix", 0.4f }, { "p7Crunch", 1 }, { "p7Scoop", 0 } } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
} // namespace
