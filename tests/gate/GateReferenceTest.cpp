// The gate against recordings of the published gate: same input, same calls, same block schedule,
// compared bit for bit after rounding to float, the way the processor uses it.

#include "tests/support/Requirements.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define GATE_TEST_HAS_MXCSR 1
#endif

#include "AudioDSPTools/dsp/NoiseGate.h"

namespace
{
namespace fs = std::filesystem;

// ZALMOR_SHARED_DIR has to be defined by the build as a string; the recordings are then looked up
// below it in gate/reference.
fs::path referenceDir()
{
    return fs::path(ZALMOR_SHARED_DIR) / "gate" / "reference";
}

std::vector<float> readFloats(const fs::path& path)
{
    // A file that cannot be opened yields an empty vector, not an error, so callers must check the
    // size of what they get.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Integer division drops one to three trailing bytes that do not make up a whole float. The
    // bytes are copied as they are, so the file must use the machine's own float layout.
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// Flush-to-zero and denormals-are-zero for one block, as the processor runs every chunk.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals()
    {
#ifdef GATE_TEST_HAS_MXCSR
        saved = _mm_getcsr();
        // OR-ing sets bit 15 (flush-to-zero) and bit 6 (denormals-are-zero) and leaves the
        // rounding mode and exception masks as they were.
        _mm_setcsr(saved | 0x8040u);
#endif
    }
    ~ScopedFlushDenormals()
    {
#ifdef GATE_TEST_HAS_MXCSR
        _mm_setcsr(saved);
#endif
    }

private:
    unsigned saved = 0;
};

struct BlockSettings
{
    float thresholdDb;
    double sampleRate;
};

// Drives one trigger and one gain the way the processor does: reconfigure only when the threshold
// or the rate moved, convert the chunk to double, trigger, gain, round back to float.
std::vector<float> runGate(const std::vector<float>& interleaved, size_t frames, const std::vector<size_t>& blockCycle,
                           const std::function<BlockSettings(size_t)>& settingsAt)
{
    dsp::noise_gate::Trigger trigger;
    dsp::noise_gate::Gain gain;
    trigger.AddListener(&gain);
    // Both start values are out of reach of real settings, so the first block always configures
    // the trigger: with a threshold of -60 the difference is 1060, far above 0.0001.
    float lastThreshold = 1000.0f;
    double lastRate = 0.0;

    std::vector<float> out(frames * 2);
    std::vector<double> left, right;
    size_t pos = 0;
    for (size_t block = 0; pos < frames; ++block)
    {
        // The last block is cut to the frames that remain: 144000 frames in blocks of 256 give 562
        // full blocks and one of 128. The cycle must not be empty, because its size is the
        // divisor.
        const size_t n = std::min(blockCycle[block % blockCycle.size()], frames - pos);
        // Lives until the end of this loop pass, so the conversions to double and back to float
        // run in the same mode as the gate itself.
        ScopedFlushDenormals noDenormals;
        // Settings are read once, at the first frame of the block, so a change inside a block
        // waits for the next one.
        const BlockSettings settings = settingsAt(pos);
        if (settings.sampleRate != lastRate || std::abs(settings.thresholdDb - lastThreshold) >= 0.0001f)
        {
            trigger.SetParams(dsp::noise_gate::TriggerParams(0.01, static_cast<double>(settings.thresholdDb), 0.1,
                                                             0.005, 0.01, 0.05));
            trigger.SetSampleRate(settings.sampleRate);
            lastThreshold = settings.thresholdDb;
            lastRate = settings.sampleRate;
        }
        left.resize(n);
        right.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            left[i] = static_cast<double>(interleaved[2 * (pos + i)]);
            right[i] = static_cast<double>(interleaved[2 * (pos + i) + 1]);
        }
        // Taken after the resize calls, which may move the vectors' storage.
        double* channels[2] = {left.data(), right.data()};
        // The gain works on what the trigger returns, so the trigger has to process each block
        // first.
        double** triggered = trigger.Process(channels, 2, n);
        double** gated = gain.Process(triggered, 2, n);
        for (size_t i = 0; i < n; ++i)
        {
            out[2 * (pos + i)] = static_cast<float>(gated[0][i]);
            out[2 * (pos + i) + 1] = static_cast<float>(gated[1][i]);
        }
        pos += n;
    }
    return out;
}

const std::vector<size_t> kFixedBlocks{256};
// One pass covers 2044 frames and includes a single-frame block, so block edges fall at changing
// places in the input.
const std::vector<size_t> kBlockCycle{256, 1, 37, 512, 100, 7, 256, 300, 64, 511};

// Holds plain pointers to its name, file and block list; the string literals and namespace
// constants used here outlive the tests.
struct ReferenceCase
{
    const char* name;
    const char* file;
    size_t frames;
    const std::vector<size_t>* blocks;
    std::function<BlockSettings(size_t)> settingsAt;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const ReferenceCase& c)
{
    return os << c.name;
}

class GateReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P(GateReference, MatchesEveryBit)
{
#ifndef GATE_TEST_HAS_MXCSR
    GTEST_SKIP() << "the recordings were made with x86 flush-to-zero and denormals-are-zero";
#endif
    const ReferenceCase& c = GetParam();
    const fs::path inputPath = referenceDir() / "input_2ch_48k.f32";
    const fs::path expectedPath = referenceDir() / c.file;
    if (!fs::exists(inputPath) || !fs::exists(expectedPath))
        ZALMOR_REQUIREMENT_MISSING << "reference data not found in " << referenceDir();

    const std::vector<float> input = readFloats(inputPath);
    const std::vector<float> expected = readFloats(expectedPath);
    // The input is always the full 144000 stereo frames, even for the case that uses only the
    // first 72000. These two checks also keep runGate and the comparison loop inside their
    // vectors.
    ASSERT_EQ(input.size(), 144000u * 2);
    ASSERT_EQ(expected.size(), c.frames * 2);

    const std::vector<float> actual = runGate(input, c.frames, *c.blocks, c.settingsAt);

    size_t mismatches = 0;
    size_t first = expected.size();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        std::uint32_t a, e;
        // Comparing bit patterns tells -0.0 from 0.0 and lets a NaN match an identical NaN, which
        // == on floats would not do.
        std::memcpy(&a, &actual[i], 4);
        std::memcpy(&e, &expected[i], 4);
        if (a != e)
        {
            if (mismatches == 0)
                first = i;
            ++mismatches;
        }
    }
    // The index is split back into frame and channel: sample 7 is frame 3, channel 1. The message
    // is built only on failure, when first is a valid index.
    EXPECT_EQ(mismatches, 0u) << "first mismatch at frame " << first / 2 << " channel " << first % 2 << ": got "
                              << actual[first] << ", expected " << expected[first];
}

BlockSettings fixed60(size_t)
{
    return {-60.0f, 48000.0};
}
BlockSettings fixed30(size_t)
{
    return {-30.0f, 48000.0};
}
BlockSettings changing(size_t pos)
{
    // With kBlockCycle the switches land on the first block start at or after each limit: -30 dB
    // from frame 24017, 44100 Hz from 48181, and -60 dB again from 70302.
    return {(pos >= 24000 && pos < 70000) ? -30.0f : -60.0f, pos >= 48000 ? 44100.0 : 48000.0};
}

// The fixed-parameter recordings must also come out of any other block split unchanged.
INSTANTIATE_TEST_SUITE_P(Recordings, GateReference,
                         ::testing::Values(ReferenceCase{"thr60_blocks256", "out_thr-60.f32", 144000, &kFixedBlocks, fixed60},
                                           ReferenceCase{"thr30_blocks256", "out_thr-30.f32", 144000, &kFixedBlocks, fixed30},
                                           ReferenceCase{"thr60_blockCycle", "out_thr-60.f32", 144000, &kBlockCycle, fixed60},
                                           ReferenceCase{"thr30_blockCycle", "out_thr-30.f32", 144000, &kBlockCycle, fixed30},
                                           ReferenceCase{"thresholdAndRateChanges", "out_changes.f32", 72000, &kBlockCycle,
                                                         changing}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });
} // namespace
