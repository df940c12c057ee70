#include "dsp/ChamberReverb.h"

#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace zalmor::dsp;
using namespace zalmor::test;

namespace
{
void runInBlocks (ChamberReverb& chamber, juce::AudioBuffer<float>& buffer, int blockSize = 512)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        chamber.process (block);
    }
}

// A chamber as the processor leaves it before processing: on, full blend, stereo width.
void switchOn (ChamberReverb& chamber, int type, float width = 1.0f)
{
    chamber.prepare (48000.0, 512);
    chamber.setType (type);
    chamber.enabled = true;
    chamber.blendTarget = 1.0f;
    chamber.widthTarget = width;
    chamber.widthCurrent = width;
    chamber.widthInitialised = true;
}

int firstNonZero (const float* data, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (data[i] != 0.0f)
            return i;
    return -1;
}

double goertzelPower (const float* x, int n, double frequency, double fs)
{
    const double k = 2.0 * std::cos (twoPi * frequency / fs);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}
} // namespace

struct TypeCase
{
    int type;
    int lineDelays[8];
    int diffuserDelays[4];
    int preDelay;
};

class ChamberType : public ::testing::TestWithParam<TypeCase>
{
};

TEST_P (ChamberType, DelaysFollowTheTypeSize)
{
    const auto& c = GetParam();
    ChamberReverb chamber;
    chamber.prepare (48000.0, 512);
    chamber.setType (c.type);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (chamber.lineDelay[i], c.lineDelays[i]) << "line " << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (chamber.diffuserDelay[i], c.diffuserDelays[i]) << "diffuser " << i;
    EXPECT_FLOAT_EQ (chamber.wetGain, 0.353f);
}

// An impulse reaches the output first through line 0 after the pre-delay; until the first right-tap line
// arrives, the right channel carries only the 0.127 cross-feed of the left.
TEST_P (ChamberType, FirstArrivalIsPreDelayPlusTheShortestLine)
{
    const auto& c = GetParam();
    ChamberReverb chamber;
    switchOn (chamber, c.type);
    juce::AudioBuffer<float> buffer (2, 8192);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    runInBlocks (chamber, buffer);

    const int arrival = c.preDelay + c.lineDelays[0];
    EXPECT_EQ (firstNonZero (buffer.getReadPointer (0), 1, 8192), arrival);
    EXPECT_EQ (firstNonZero (buffer.getReadPointer (1), 1, 8192), arrival);

    // Line 1 (modulated by at most 0.0006 fs = 28.8 samples) is the first to reach the right tap.
    const int rightOwn = c.preDelay + c.lineDelays[1] - 29;
    for (int i = arrival; i < rightOwn; ++i)
    {
        const float l = buffer.getSample (0, i);
        if (std::fabs (l) > 1e-6f)
        {
            ASSERT_NEAR (buffer.getSample (1, i) / l, 0.127f, 1e-3f) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    FourTypes, ChamberType,
    ::testing::Values (TypeCase { 0, { 684, 818, 935, 1099, 1280, 1449, 1721, 2101 }, { 176, 238, 341, 475 }, 24 },
                       TypeCase { 1, { 1141, 1364, 1558, 1832, 2134, 2415, 2869, 3502 }, { 203, 275, 394, 549 }, 24 },
                       TypeCase { 2, { 1521, 1819, 2078, 2443, 2846, 3220, 3825, 4670 }, { 226, 305, 438, 610 }, 480 },
                       TypeCase { 3, { 532, 636, 727, 855, 996, 1127, 1338, 1634 }, { 167, 226, 324, 451 }, 24 }));

// The tail decays by 60 dB over the set reverb time (the damping only shortens the top end).
TEST (ChamberReverb, TailDecaysAtTheSetTime)
{
    for (const float t60 : { 0.8f, 2.0f })
    {
        ChamberReverb chamber;
        switchOn (chamber, 2);
        chamber.decaySeconds = t60;
        chamber.updateDecay();
        chamber.setTone (1.0f);

        const int n = static_cast<int> (48000 * (0.3 + 0.6 * t60));
        juce::AudioBuffer<float> buffer (1, n);
        buffer.clear();
        auto burst = sine (300.0, 48000.0, 2400, 1.0f);
        for (int i = 0; i < 2400; ++i)
            buffer.setSample (0, i, burst[static_cast<size_t> (i)]);
        runInBlocks (chamber, buffer);

        const int window = 4800;
        auto levelDb = [&] (int start) { return 20.0 * std::log10 (buffer.getRMSLevel (0, start, window)); };
        const int a = static_cast<int> (48000 * 0.2), b = n - window;
        const double slope = (levelDb (b) - levelDb (a)) / ((b - a) / 48000.0); // dB per second
        EXPECT_NEAR (slope, -60.0 / t60, 0.25 * 60.0 / t60) << t60;
    }
}

TEST (ChamberReverb, MonoChunkWritesOnlyItsChannelAndNarrowsToMid)
{
    ChamberReverb mono;
    switchOn (mono, 1); // a stereo width set, as left from an earlier stereo chunk: it glides to 0
    juce::AudioBuffer<float> one (1, 4096);
    one.clear();
    one.setSample (0, 0, 1.0f);
    runInBlocks (mono, one);
    EXPECT_LT (mono.widthCurrent, 0.02f); // 20 ms time constant, 85 ms in
    EXPECT_GT (one.getMagnitude (0, 1000, 3000), 0.0f);
    ChamberReverb monoFromStart;
    switchOn (monoFromStart, 1, 0.0f);
    juce::AudioBuffer<float> first (1, 4096);
    first.clear();
    first.setSample (0, 0, 1.0f);
    runInBlocks (monoFromStart, first);

    // Width 0 on a stereo chunk: both channels receive the same mid reverb.
    ChamberReverb narrow;
    switchOn (narrow, 1, 0.0f);
    juce::AudioBuffer<float> two (2, 4096);
    two.clear();
    two.setSample (0, 0, 1.0f);
    two.setSample (1, 0, 1.0f);
    runInBlocks (narrow, two);
    for (int i = 0; i < 4096; ++i)
        ASSERT_FLOAT_EQ (two.getSample (0, i), two.getSample (1, i)) << i;
    // The single mono channel heard that same mid signal (its input being the same impulse).
    for (int i = 1; i < 4096; ++i)
        ASSERT_NEAR (first.getSample (0, i), two.getSample (0, i), 1e-6f) << i;
}

TEST (ChamberReverb, SwitchedOffAndFadedLeavesAudioUntouchedAndResumesItsTail)
{
    ChamberReverb chamber;
    switchOn (chamber, 2);
    chamber.shimmerTarget = 1.0f;
    chamber.updateDecay();
    LcgNoise noise;
    juce::AudioBuffer<float> buffer (2, 9600);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 9600; ++i)
            buffer.setSample (c, i, 0.5f * noise.next());
    runInBlocks (chamber, buffer);

    chamber.enabled = false;
    juce::AudioBuffer<float> fading (2, 4800);
    fading.clear();
    runInBlocks (chamber, fading);
    ASSERT_LE (chamber.fadeCurrent, 1e-5f);

    juce::AudioBuffer<float> dry (2, 4800);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
            dry.setSample (c, i, noise.next());
    juce::AudioBuffer<float> processed (dry);
    runInBlocks (chamber, processed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (processed.getSample (c, i), dry.getSample (c, i));

    chamber.enabled = true;
    juce::AudioBuffer<float> resumed (2, 2048);
    resumed.clear();
    runInBlocks (chamber, resumed);
    EXPECT_GT (resumed.getMagnitude (0, 1024, 1024), 1e-3f); // the old tail, not a fresh start
}

// With the shimmer on, a tone's reverb gains its upper octave; without it the reverb stays at the tone.
TEST (ChamberReverb, ShimmerAddsTheOctaveAbove)
{
    auto run = [] (bool shimmerOn) {
        ChamberReverb chamber;
        switchOn (chamber, 2);
        chamber.shimmerTarget = shimmerOn ? 1.0f : 0.0f;
        chamber.decaySeconds = 3.0f;
        chamber.updateDecay();
        chamber.reset();
        const int n = 48000 * 3;
        auto tone = sine (220.0, 48000.0, n, 0.5f);
        juce::AudioBuffer<float> buffer (1, n);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, tone[static_cast<size_t> (i)]);
        runInBlocks (chamber, buffer);
        const float* out = buffer.getReadPointer (0) + n - 48000;
        return goertzelPower (out, 48000, 440.0, 48000.0) / goertzelPower (out, 48000, 220.0, 48000.0);
    };
    const double without = run (false);
    const double with = run (true);
    EXPECT_LT (without, 1e-4);
    EXPECT_GT (with, 100.0 * without);
}

// The shimmer return is primed with about 0.2 s of silence plus one sub-block, less the voice's delay.
TEST (ChamberReverb, ShimmerQueueIsPrimedForItsDelay)
{
    struct Row
    {
        double fs;
        int block;
        int fill;
    };
    for (const auto& row : { Row { 48000.0, 512, 10388 }, Row { 44100.0, 256, 8820 + 256 + 257 - 4 } })
    {
        ChamberReverb chamber;
        chamber.prepare (row.fs, row.block);
        EXPECT_EQ (chamber.shimmerFifoFill, row.fill) << row.fs;
        EXPECT_EQ (chamber.shimmerFifoWrite, row.fill) << row.fs;
        EXPECT_EQ (chamber.shimmerFifoCapacity, 4 * row.block + static_cast<int> (0.6 * row.fs) + 16);
    }
}

TEST (ChamberReverb, DecayTimeAndDampingFollowTheSettings)
{
    ChamberReverb chamber;
    chamber.prepare (48000.0, 512);
    chamber.setType (2);
    chamber.decaySeconds = 11.0f;
    chamber.shimmerTarget = 1.0f;
    chamber.updateDecay();
    // 60 dB after T = 11 s x 1.45 for each line: gain^(T fs / d) = 1e-3.
    for (int i = 0; i < 8; ++i)
    {
        const double passes = 15.95 * 48000.0 / chamber.lineDelay[i];
        EXPECT_NEAR (std::pow (static_cast<double> (chamber.lineGain[i]), passes), 1e-3, 1e-5) << i;
        EXPECT_GT (chamber.lineDamp[i], 0.0f);
        EXPECT_LT (chamber.lineDamp[i], 0.99f);
    }
    // Longer lines need more damping per pass for the same high-frequency decay time.
    for (int i = 1; i < 8; ++i)
        EXPECT_GT (chamber.lineDamp[i], chamber.lineDamp[i - 1]);
}

// Off and faded, the chamber clears its shimmer path once and then leaves every state alone block after
// block; switched on again, the shimmer comes back after its usual queue delay.
TEST (ChamberReverb, FadedOutChamberClearsItsShimmerPathOnlyOnce)
{
    ChamberReverb chamber;
    switchOn (chamber, 2);
    chamber.shimmerTarget = 1.0f;
    chamber.updateDecay();
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    runInBlocks (chamber, buffer);

    chamber.enabled = false;
    juce::AudioBuffer<float> idle (2, 4800);
    idle.clear();
    runInBlocks (chamber, idle);
    ASSERT_LE (chamber.fadeCurrent, 1e-5f);

    // A mark in the cleared queue survives further idle blocks.
    chamber.shimmerFifo[0] = 0.25f;
    runInBlocks (chamber, idle);
    EXPECT_EQ (chamber.shimmerFifo[0], 0.25f);

    chamber.enabled = true;
    juce::AudioBuffer<float> resumed (2, 512);
    resumed.clear();
    runInBlocks (chamber, resumed);
    // Started afresh: one block read from the primed queue and one block written behind it.
    EXPECT_EQ (chamber.shimmerFifoRead, 512);
    EXPECT_EQ (chamber.shimmerFifoFill, 10388);
}

// The tail must not depend on how the host cuts the audio into blocks: blocks of one sample give the
// reference, larger ones (also beyond the prepared size) the same samples, while blend, width and the
// switch glide across the block boundaries.
TEST (ChamberReverb, SamplesDoNotDependOnTheBlockSize)
{
    const int length = 12000, change = 4000;
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            input.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (i < 3000 ? 0.7f : 0.0f));

    for (const int type : { 0, 3 })
    {
        auto render = [&] (int blockSize)
        {
            ChamberReverb chamber;
            switchOn (chamber, type, 0.0f);
            chamber.setTone (0.3f);
            chamber.widthTarget = 1.0f; // glides in from 0
            juce::AudioBuffer<float> out (input);
            for (int start = 0, n = 0; start < length; start += n)
            {
                if (start == change)
                {
                    chamber.blendTarget = 0.4f;
                    chamber.enabled = false; // fades out over about 8 ms, well inside the render
                }
                n = std::min (blockSize, (start < change ? change : length) - start);
                juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
                chamber.process (block);
            }
            return out;
        };

        const auto reference = render (1);
        for (const int blockSize : { 5, 64, 333, 700 })
        {
            const auto out = render (blockSize);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i))
                        << "type " << type << ", blocks of " << blockSize << ", channel " << ch << ", sample " << i;
        }
    }
}

// The shimmer's block tanh in every form gives the library's float to the bit: floats spread over every exponent
// and sign, and every float around the values where the library changes branch (tiny arguments, the unreduced
// range, each reduction of its expm1, the saturated end), in blocks whose length leaves a tail to the scalar code.
TEST (ChamberKernels, BlockTanhIsTheLibrarysTanhOnEveryFormAndBranch)
{
    std::vector<std::uint32_t> patterns;
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 251)
        patterns.push_back (static_cast<std::uint32_t> (bits));
    for (const std::uint32_t edge : { 0x24000000u, 0x32800000u, 0x33000000u, 0x3e317218u, 0x3eb17218u, 0x3f3504f3u,
                                      0x3f800000u, 0x3f851592u, 0x3fb17218u, 0x41b00000u, 0x42b17180u, 0x7f800000u })
        for (std::uint32_t d = 0; d < 20000; ++d)
            for (const std::uint32_t sign : { 0u, 0x80000000u })
            {
                patterns.push_back ((edge - 10000 + d) | sign);
                patterns.push_back ((edge - 0x00800000u - 10000 + d) | sign); // half of it: the doubled arguments
            }

    struct Form
    {
        const char* name;
        void (*tanh) (float*, int) noexcept;
    };
    const Form forms[] = { { "baseline", chamber_kernels::tanhBaseline },
                           { "avx2", chamber_kernels::tanhAvx2 },
                           { "chosen", chamber_kernels::tanhForm() } };
    for (const auto& form : forms)
    {
        std::vector<float> x (patterns.size());
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::bit_cast<float> (patterns[i]);
        for (size_t start = 0; start < x.size(); start += 1023)
            form.tanh (x.data() + start, static_cast<int> (std::min<size_t> (1023, x.size() - start)));
        size_t wrong = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const float expected = std::tanh (std::bit_cast<float> (patterns[i]));
            const bool same = std::isnan (expected) ? std::isnan (x[i])
                                                    : std::bit_cast<std::uint32_t> (x[i]) == std::bit_cast<std::uint32_t> (expected);
            if (! same && wrong++ < 5)
                ADD_FAILURE() << form.name << ": tanh of " << std::hexfloat << std::bit_cast<float> (patterns[i]) << " gave "
                              << x[i] << ", the library " << expected;
        }
        EXPECT_EQ (wrong, 0u) << form.name;
    }
}
