// Gate behaviour the recordings do not pin down: the starting state, the opening rate, resets on a
// channel-count change, the trigger-to-gain hand-off and its checks, and input that is not sane.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioDSPTools/dsp/NoiseGate.h"

namespace
{
using dsp::noise_gate::Gain;
using dsp::noise_gate::Trigger;
using dsp::noise_gate::TriggerParams;

// Shared settings for the tests that configure a gate. Only the threshold varies, and the exact
// reductions expected further down depend on the other five values, so changing one of those
// shifts the expected numbers too.
TriggerParams processorParams(double thresholdDb)
{
    return TriggerParams(0.01, thresholdDb, 0.1, 0.005, 0.01, 0.05);
}

// Owns a few channels of samples and the pointer table the gate takes.
struct Block
{
    Block(size_t channels, size_t frames, double value = 0.0) : data(channels, std::vector<double>(frames, value))
    {
        // The table points into the sample vectors, so anything that resizes or replaces a channel
        // afterwards must refresh its pointer.
        for (auto& c : data)
            pointers.push_back(c.data());
    }
    double** ptr() { return pointers.data(); }
    size_t channels() const { return data.size(); }
    // Needs at least one channel, because front() on an empty vector is undefined; all channels
    // are taken to have the same length.
    size_t frames() const { return data.front().size(); }

    std::vector<std::vector<double>> data;
    // Copying a Block copies these addresses as they are, so the copy's ptr() still leads to the
    // source's samples. Moving one is fine, since the channel vectors keep their storage.
    std::vector<double*> pointers;
};

// A 440 Hz sine of the given peak, different phase per channel.
Block sine(size_t channels, size_t frames, double peak)
{
    Block b(channels, frames);
    // The phase step of 0.7 radians keeps the channels different, so swapped or shared channel
    // state shows up. The rate is fixed at 48000, so a gate running at 44100 sees the tone as
    // 404.25 Hz.
    for (size_t c = 0; c < channels; ++c)
        for (size_t s = 0; s < frames; ++s)
            b.data[c][s] = peak * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(s) / 48000.0 + 0.7 * c);
    return b;
}

// Runs one block through both stages. The gain must already be a listener of the trigger: the
// inner call runs first and hands over the reductions that the outer call applies.
std::vector<std::vector<double>> processPair(Trigger& trigger, Gain& gain, Block& in)
{
    double** out = gain.Process(trigger.Process(in.ptr(), in.channels(), in.frames()), in.channels(), in.frames());
    // Copies the samples out, so a result stays valid whatever a later call does with the gain's
    // output buffers.
    std::vector<std::vector<double>> copy(in.channels());
    for (size_t c = 0; c < in.channels(); ++c)
        copy[c].assign(out[c], out[c] + in.frames());
    return copy;
}

struct StartCase
{
    const char* name;
    // When false, neither parameters nor sample rate are set and thresholdDb is ignored.
    bool configure;
    double thresholdDb;
    // Compared exactly, in dB, so it must be the very double the gate computes.
    double expectedMaxReduction;
};

// Lets GoogleTest print a readable name for a failing parameter instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const StartCase& c)
{
    return os << c.name;
}

class GateStart : public ::testing::TestWithParam<StartCase>
{
};

// Fresh, the gate is fully closed at the deepest reduction of the parameters in force, and silence
// keeps it exactly there.
TEST_P(GateStart, SilenceHoldsTheDeepestReduction)
{
    const StartCase& c = GetParam();
    Trigger trigger;
    if (c.configure)
    {
        trigger.SetParams(processorParams(c.thresholdDb));
        trigger.SetSampleRate(48000.0);
    }
    Block silence(2, 300);
    trigger.Process(silence.ptr(), 2, 300);
    for (const auto& channel : trigger.GetGainReduction())
        for (double g : channel)
            ASSERT_EQ(g, c.expectedMaxReduction);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, GateStart,
    ::testing::Values(StartCase{"libraryDefaults", false, 0.0, -5400.0},
                      StartCase{"threshold60", true, -60.0, -360.0},
                      StartCase{"threshold30", true, -30.0, -810.0},
                      StartCase{"floatDefault", true, static_cast<double>(-66.6f), -285.15601629638695},
                      StartCase{"belowFloor", true, -130.0, 0.0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Gate, OpensAtTheCappedRateAndThenPassesSamplesUnchanged)
{
    Trigger trigger;
    Gain gain;
    trigger.AddListener(&gain);
    // At -60 dB the full reduction is 360 dB, and 0.005 s at 48000 Hz is 240 samples, which gives
    // the 1.5 dB per sample checked below.
    trigger.SetParams(processorParams(-60.0));
    trigger.SetSampleRate(48000.0);
    Block loud(1, 4000, 0.5);
    const auto out = processPair(trigger, gain, loud);
    const auto gr = trigger.GetGainReduction();
    // From -360 dB at 1.5 dB per sample (sums of 1.5 are exact here).
    for (size_t s = 0; s < 200; ++s)
        ASSERT_EQ(gr[0][s], -360.0 + 1.5 * static_cast<double>(s + 1)) << s;
    // Halving towards 0 never reaches it: the reduction stays negative, the gain exactly 1.
    for (size_t s = 0; s < 4000; ++s)
        ASSERT_LT(gr[0][s], 0.0) << s;
    // By sample 2000 the climb of roughly 240 samples is long over, and the remaining reduction
    // has halved so often that 10^(reduction / 10) rounds to exactly 1.
    for (size_t s = 2000; s < 4000; ++s)
        ASSERT_EQ(out[0][s], 0.5) << s;
}

TEST(Gate, WithoutASampleRateTheReductionHalvesTowardsTheTarget)
{
    Trigger trigger;
    Block loud(1, 4, 1.0);
    // Starts from the default depth of -5400 dB seen in the libraryDefaults case. No rate limit
    // applies here, so each sample covers half the remaining distance to 0: -2700, -1350, -675,
    // -337.5.
    trigger.Process(loud.ptr(), 1, 4);
    const auto gr = trigger.GetGainReduction();
    EXPECT_EQ(gr[0][0], -2700.0);
    EXPECT_EQ(gr[0][1], -1350.0);
    EXPECT_EQ(gr[0][2], -675.0);
    EXPECT_EQ(gr[0][3], -337.5);
}

// Any change of the channel count starts every channel again from closed, exactly like a fresh
// gate; a change of the block length alone does not.
TEST(Gate, ChannelCountChangeStartsOverAsAFreshGate)
{
    auto configured = [](Trigger& t) {
        t.SetParams(processorParams(-60.0));
        t.SetSampleRate(48000.0);
    };
    // This pair lives through the whole loop below, so it carries old state into each step, while
    // its rival is built anew every time.
    Trigger used;
    Gain usedGain;
    used.AddListener(&usedGain);
    configured(used);
    Block loudStereo = sine(2, 3000, 0.5);
    processPair(used, usedGain, loudStereo);

    // The used gate goes from two channels to one and back to two, so both a drop and a rise in
    // the count are covered.
    for (size_t channels : {1u, 2u})
    {
        Trigger fresh;
        Gain freshGain;
        fresh.AddListener(&freshGain);
        configured(fresh);
        // Two separate blocks with equal content, so neither pair can influence what the other
        // reads.
        Block next = sine(channels, 700, 0.3);
        Block same = sine(channels, 700, 0.3);
        EXPECT_EQ(processPair(used, usedGain, next), processPair(fresh, freshGain, same)) << channels << " channels";
    }
}

TEST(Gate, BlockLengthChangeKeepsTheState)
{
    Trigger whole, split;
    for (Trigger* t : {&whole, &split})
    {
        t->SetParams(processorParams(-30.0));
        t->SetSampleRate(44100.0);
    }
    Block all = sine(2, 1000, 0.02);
    whole.Process(all.ptr(), 2, 1000);
    // Held by value, so later calls on the trigger cannot change it.
    const auto expected = whole.GetGainReduction();

    std::vector<std::vector<double>> joined(2);
    size_t pos = 0;
    // The lengths add up to the 1000 frames of the whole run and include a one-sample block
    // between two long ones.
    for (size_t n : {600u, 1u, 399u})
    {
        double* parts[2] = {all.data[0].data() + pos, all.data[1].data() + pos};
        split.Process(parts, 2, n);
        // Read through the other getter than the expected values; HandsTheReductionToEveryListener
        // checks that both agree.
        const auto gr = split.GetGainReductionDB();
        ASSERT_EQ(gr.size(), 2u);
        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_EQ(gr[c].size(), n);
            joined[c].insert(joined[c].end(), gr[c].begin(), gr[c].end());
        }
        pos += n;
    }
    EXPECT_EQ(joined, expected);
}

// Whole blocks must give the reductions of one-sample blocks: stretches of silence and of held levels (below,
// near and above the threshold) after a note, a NaN inside a stretch, and the gate's closing and opening.
TEST(Gate, HeldLevelsInWholeBlocksGiveTheOneSampleBlocksReductions)
{
    // Starts with no frames; the pointer table is useless until it is rebuilt after the last
    // append.
    Block signal(2, 0);
    const auto append = [&signal](size_t frames, double left, double right) {
        for (size_t s = 0; s < frames; ++s)
        {
            signal.data[0].push_back(left);
            signal.data[1].push_back(right);
        }
    };
    const Block note = sine(2, 3000, 0.2);
    for (size_t c = 0; c < 2; ++c)
        signal.data[c] = note.data[c];
    // The stretches start at samples 12000 (0.02), 16000 (0.001), 19000 (0.5 on the right only)
    // and 24000 (silence), for 30000 frames in total.
    append(9000, 0.0, 0.0);
    append(4000, 0.02, 0.0);
    append(3000, 0.001, -0.001);
    // Sample 14000 lies in the middle of the 0.02 stretch, and only the left channel gets the NaN,
    // so the right one must carry on undisturbed.
    signal.data[0][14000] = std::numeric_limits<double>::quiet_NaN();
    append(5000, 0.0, 0.5);
    append(6000, 0.0, 0.0);
    // Growing the vectors may have moved their storage, so the pointers are taken again here.
    for (size_t c = 0; c < 2; ++c)
        signal.pointers[c] = signal.data[c].data();

    for (double thresholdDb : {-66.6, -40.0, -20.0})
    {
        Trigger whole, single;
        for (Trigger* t : {&whole, &single})
        {
            t->SetParams(processorParams(thresholdDb));
            t->SetSampleRate(48000.0);
        }
        whole.Process(signal.ptr(), 2, signal.frames());
        const auto expected = whole.GetGainReduction();

        std::vector<std::vector<double>> joined(2);
        for (size_t s = 0; s < signal.frames(); ++s)
        {
            // The channel count stays at two for every one-sample call; a change would start the
            // gate over and spoil the comparison.
            double* one[2] = {signal.data[0].data() + s, signal.data[1].data() + s};
            single.Process(one, 2, 1);
            const auto gr = single.GetGainReduction();
            for (size_t c = 0; c < 2; ++c)
                joined[c].push_back(gr[c][0]);
        }
        // Compares bits instead of values: this tells 0.0 from -0.0 and would accept identical
        // NaNs, which == does not.
        for (size_t c = 0; c < 2; ++c)
            for (size_t s = 0; s < signal.frames(); ++s)
                ASSERT_EQ(std::memcmp(&joined[c][s], &expected[c][s], sizeof(double)), 0)
                    << "threshold " << thresholdDb << " dB, channel " << c << ", sample " << s << ": "
                    << joined[c][s] << " against " << expected[c][s];
    }
}

// Every listener gets the reduction of the last call; the trigger hands back an untouched copy of
// its input and the gain scales that copy without touching it.
TEST(Gate, HandsTheReductionToEveryListener)
{
    Trigger trigger;
    Gain first, second;
    trigger.AddListener(&first);
    trigger.AddListener(&second);
    // Registering the same gain twice must do no harm; its output is checked below just like that
    // of the other one.
    trigger.AddListener(&first);
    trigger.SetParams(processorParams(-30.0));
    trigger.SetSampleRate(48000.0);

    // A longer block goes first, so the checks on 100 frames would notice reductions left over
    // from the 512.
    Block big = sine(2, 512, 0.01);
    trigger.Process(big.ptr(), 2, 512);
    Block in = sine(2, 100, 0.05);
    // Only the data of this copy is used, since its pointers still refer to the samples of the
    // first block.
    const Block original = in;
    double** copied = trigger.Process(in.ptr(), 2, 100);
    const auto gr = trigger.GetGainReduction();
    ASSERT_EQ(gr.size(), 2u);
    ASSERT_EQ(gr[0].size(), 100u);
    EXPECT_EQ(gr, trigger.GetGainReductionDB());

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_NE(copied[c], in.data[c].data());
        EXPECT_EQ(std::vector<double>(copied[c], copied[c] + 100), original.data[c]);
    }
    // Both gains read the same copy one after the other, so the second check would fail if the
    // first gain had scaled it in place.
    for (Gain* g : {&first, &second})
    {
        double** out = g->Process(copied, 2, 100);
        for (size_t c = 0; c < 2; ++c)
            for (size_t s = 0; s < 100; ++s)
                ASSERT_EQ(out[c][s], std::pow(10.0, gr[c][s] / 10.0) * original.data[c][s]);
    }
    EXPECT_EQ(in.data, original.data);
}

TEST(Gate, GainAppliesAReductionSetDirectlyAsAPowerRatio)
{
    Gain gain;
    // No trigger is involved. As a power ratio, -10 dB is a factor of 0.1, so 2.0 becomes 0.2; an
    // amplitude ratio would give about 0.63. A reduction of 0 dB must leave the sample exactly as
    // it was.
    gain.SetGainReductionDB({{-10.0, 0.0}, {-20.0, -3.0}});
    Block in(2, 2, 2.0);
    double** out = gain.Process(in.ptr(), 2, 2);
    EXPECT_DOUBLE_EQ(out[0][0], 0.2);
    EXPECT_EQ(out[0][1], 2.0);
    EXPECT_DOUBLE_EQ(out[1][0], 0.02);
    EXPECT_DOUBLE_EQ(out[1][1], 2.0 * std::pow(10.0, -0.3));
}

struct MismatchCase
{
    const char* name;
    // When false, the trigger never runs, its two counts go unused and the gain holds no
    // reductions.
    bool callTrigger;
    size_t triggerChannels;
    size_t triggerFrames;
    size_t gainChannels;
    size_t gainFrames;
    const char* expectedInMessage;
};

std::ostream& operator<<(std::ostream& os, const MismatchCase& c)
{
    return os << c.name;
}

class GainMismatch : public ::testing::TestWithParam<MismatchCase>
{
};

TEST_P(GainMismatch, ThrowsNamingTheExpectedCount)
{
    const MismatchCase& c = GetParam();
    Trigger trigger;
    Gain gain;
    trigger.AddListener(&gain);
    trigger.SetSampleRate(48000.0);
    // The storage has at least one channel and one frame, so the pointers are valid even when the
    // counts passed to the call are 0.
    Block forTrigger(std::max<size_t>(c.triggerChannels, 1), std::max<size_t>(c.triggerFrames, 1));
    if (c.callTrigger)
        trigger.Process(forTrigger.ptr(), c.triggerChannels, c.triggerFrames);
    Block forGain(std::max<size_t>(c.gainChannels, 1), std::max<size_t>(c.gainFrames, 1));
    // A plain try block is used because the message is inspected too; an exception of another type
    // escapes and fails the test.
    try
    {
        gain.Process(forGain.ptr(), c.gainChannels, c.gainFrames);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_NE(std::string(e.what()).find(c.expectedInMessage), std::string::npos) << e.what();
    }
}

// In the second row both sides have 0 channels, so the counts match and the call must still be
// refused. The last two rows differ by a single channel or frame, and the message must name the
// trigger's count, not the gain's.
INSTANTIATE_TEST_SUITE_P(
    Counts, GainMismatch,
    ::testing::Values(MismatchCase{"beforeAnyTrigger", false, 0, 0, 2, 64, "at least one channel"},
                      MismatchCase{"afterAnEmptyTrigger", true, 0, 64, 0, 64, "at least one channel"},
                      MismatchCase{"channels", true, 2, 64, 1, 64, "expected 2 channels"},
                      MismatchCase{"frames", true, 2, 64, 2, 63, "expected 64 frames"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct BadInputCase
{
    const char* name;
    double value;
};

std::ostream& operator<<(std::ostream& os, const BadInputCase& c)
{
    return os << c.name;
}

class GateBadInput : public ::testing::TestWithParam<BadInputCase>
{
};

// After a burst of unusable samples the gate carries on: finite output wherever the input is finite,
// and it closes again on silence.
TEST_P(GateBadInput, RecoversWhenTheInputIsSaneAgain)
{
    Trigger trigger;
    Gain gain;
    trigger.AddListener(&gain);
    trigger.SetParams(processorParams(-60.0));
    trigger.SetSampleRate(48000.0);

    Block in = sine(2, 48000, 0.3);
    // Ten samples in both channels are replaced, well after the gate has had time to open.
    for (size_t s = 1000; s < 1010; ++s)
        in.data[0][s] = in.data[1][s] = GetParam().value;
    // The second half is silent, which leaves half a second for the gate to close.
    for (size_t s = 24000; s < 48000; ++s)
        in.data[0][s] = in.data[1][s] = 0.0;
    const auto out = processPair(trigger, gain, in);
    const auto gr = trigger.GetGainReduction();
    for (size_t c = 0; c < 2; ++c)
    {
        for (size_t s = 0; s < 48000; ++s)
        {
            ASSERT_TRUE(std::isfinite(gr[c][s])) << s;
            // The output may be unusable only where the input itself was, whereas the reduction
            // must be finite at every sample.
            if (std::isfinite(in.data[c][s]))
            {
                ASSERT_TRUE(std::isfinite(out[c][s])) << s;
            }
        }
        // Exactly the full depth for a -60 dB threshold, as in the threshold60 start case, so
        // nothing of the burst lingers in the state.
        EXPECT_EQ(gr[c].back(), -360.0) << "channel " << c;
    }
}

// The value 1e300 is finite, so the output check covers those samples as well, although its square
// overflows a double.
INSTANTIATE_TEST_SUITE_P(Values, GateBadInput,
                         ::testing::Values(BadInputCase{"nan", std::numeric_limits<double>::quiet_NaN()},
                                           BadInputCase{"plusInfinity", std::numeric_limits<double>::infinity()},
                                           BadInputCase{"minusInfinity", -std::numeric_limits<double>::infinity()},
                                           BadInputCase{"huge", 1e300}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });
} // namespace
