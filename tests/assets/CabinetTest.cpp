// The built-in cabinet responses as the catalogue serves them: the exact file layout, and the
// shape of a close-miked guitar cabinet (starts at once, box resonance, cone peaks, steep fall).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "EmbeddedAssets.h"

namespace
{
struct CabinetCase
{
    const char* variable;
    int frames;
};

std::ostream& operator<<(std::ostream& os, const CabinetCase& c)
{
    return os << c.variable;
}

std::uint32_t u32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t u16(const char* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Channels of a 24-bit stereo body, scaled to +-1.
std::vector<std::vector<double>> samples(const char* data, int frames)
{
    std::vector<std::vector<double>> channels(2, std::vector<double>(static_cast<size_t>(frames)));
    for (int i = 0; i < frames * 2; ++i)
    {
        const auto* b = reinterpret_cast<const unsigned char*>(data + 3 * i);
        std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        channels[static_cast<size_t>(i % 2)][static_cast<size_t>(i / 2)] = v / 8388608.0;
    }
    return channels;
}

double powerGain(const std::vector<double>& h, double f)
{
    double re = 0.0, im = 0.0;
    for (size_t k = 0; k < h.size(); ++k)
    {
        re += h[k] * std::cos(2.0 * M_PI * f * double(k) / 48000.0);
        im -= h[k] * std::sin(2.0 * M_PI * f * double(k) / 48000.0);
    }
    return re * re + im * im;
}

// Mean power gain over a third of an octave around centre.
double bandLevelDb(const std::vector<double>& h, double centre)
{
    constexpr int kPoints = 16;
    double sum = 0.0;
    for (int p = 0; p < kPoints; ++p)
        sum += powerGain(h, centre * std::pow(2.0, (p / double(kPoints - 1) - 0.5) / 3.0));
    return 10.0 * std::log10(sum / kPoints);
}

// Frequency of the largest gain between low and high, on a 1/48-octave grid.
double loudestFrequency(const std::vector<double>& h, double low, double high)
{
    double best = low, bestGain = -1.0;
    for (double f = low; f <= high; f *= std::pow(2.0, 1.0 / 48.0))
        if (const double g = powerGain(h, f); g > bestGain)
        {
            best = f;
            bestGain = g;
        }
    return best;
}

class Cabinet : public ::testing::TestWithParam<CabinetCase>
{
protected:
    void SetUp() override
    {
        data = zalmor::assets::getEmbeddedResource(GetParam().variable, size);
        ASSERT_NE(data, nullptr);
    }
    const char* data = nullptr;
    int size = 0;
};

TEST_P(Cabinet, IsStereo48kHz24BitPcmWithAJunkChunkFirst)
{
    const int frames = GetParam().frames;
    ASSERT_EQ(size, 104 + frames * 6);
    EXPECT_EQ(std::string(data, 4), "RIFF");
    EXPECT_EQ(u32(data + 4), static_cast<std::uint32_t>(size - 8));
    EXPECT_EQ(std::string(data + 8, 4), "WAVE");
    EXPECT_EQ(std::string(data + 12, 4), "JUNK");
    EXPECT_EQ(u32(data + 16), 52u);
    EXPECT_EQ(std::string(data + 72, 4), "fmt ");
    EXPECT_EQ(u32(data + 76), 16u);
    EXPECT_EQ(u16(data + 80), 1u);       // PCM
    EXPECT_EQ(u16(data + 82), 2u);       // channels
    EXPECT_EQ(u32(data + 84), 48000u);   // frames per second
    EXPECT_EQ(u32(data + 88), 288000u);  // bytes per second
    EXPECT_EQ(u16(data + 92), 6u);       // bytes per frame
    EXPECT_EQ(u16(data + 94), 24u);      // bits per sample
    EXPECT_EQ(std::string(data + 96, 4), "data");
    EXPECT_EQ(u32(data + 100), static_cast<std::uint32_t>(frames * 6));
}

TEST_P(Cabinet, SoundsLikeACloseMikedSpeaker)
{
    ASSERT_EQ(size, 104 + GetParam().frames * 6);
    const auto channels = samples(data + 104, GetParam().frames);
    EXPECT_NE(channels[0], channels[1]) << "the two channels are two microphone positions";
    for (size_t c = 0; c < 2; ++c)
    {
        const auto& h = channels[c];
        double total = 0.0, first10ms = 0.0, lastTenth = 0.0;
        size_t peakAt = 0;
        for (size_t k = 0; k < h.size(); ++k)
        {
            total += h[k] * h[k];
            if (k < 480)
                first10ms += h[k] * h[k];
            if (k >= h.size() - h.size() / 10)
                lastTenth += h[k] * h[k];
            if (std::abs(h[k]) > std::abs(h[peakAt]))
                peakAt = k;
        }
        // Minimum phase: the response starts at once and is spent early; the end is faded to silence.
        EXPECT_LT(peakAt, 48u) << "channel " << c;
        EXPECT_GT(first10ms, 0.9 * total) << "channel " << c;
        EXPECT_LT(lastTenth, 1e-6 * total) << "channel " << c;
        EXPECT_GE(bandLevelDb(h, 2000.0) - bandLevelDb(h, 10000.0), 20.0) << "channel " << c;
        // The speaker's resonance in its box, and the cone's peaks.
        const double resonance = loudestFrequency(h, 50.0, 200.0);
        EXPECT_TRUE(resonance >= 80.0 && resonance <= 125.0) << "channel " << c << ": " << resonance << " Hz";
        const double conePeak = loudestFrequency(h, 1000.0, 10000.0);
        EXPECT_TRUE(conePeak >= 2000.0 && conePeak <= 4000.0) << "channel " << c << ": " << conePeak << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, Cabinet,
                         ::testing::Values(CabinetCase{"CAB1_wav", 3361}, CabinetCase{"CAB2_wav", 3361},
                                           CabinetCase{"CAB3_wav", 1536}),
                         [](const auto& testCase) { return std::string(testCase.param.variable); });
} // namespace
