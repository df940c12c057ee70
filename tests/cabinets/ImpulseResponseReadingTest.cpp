// Reading responses: the level measurement, the user's files (what is read, how it is levelled and
// which files are refused before they are opened) and the embedded built-in responses.
#include "processor/ImpulseResponses.h"

#include "TestWavFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using namespace zalmor;

class ResponseFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("zalmor-ir-test-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

TEST (ImpulseResponseLevel, UnitImpulseSilenceAndBinsAboveNyquist)
{
    juce::AudioBuffer<float> impulse (2, 1000);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    EXPECT_NEAR (measureImpulseResponseLevel (impulse, 48000.0, 1000), 0.0f, 1e-4f);
    // Only the first sample counts: the rest is ignored even if loud.
    impulse.setSample (0, 10, 5.0f);
    EXPECT_NEAR (measureImpulseResponseLevel (impulse, 48000.0, 1), 0.0f, 1e-4f);

    juce::AudioBuffer<float> silent (1, 500);
    silent.clear();
    EXPECT_EQ (measureImpulseResponseLevel (silent, 48000.0, 500), -120.0f);
    // At 150 Hz every bin but the first lies above Nyquist.
    EXPECT_NEAR (measureImpulseResponseLevel (impulse, 300.0, 1), 0.0f, 1e-4f);
    EXPECT_EQ (measureImpulseResponseLevel (impulse, 100.0, 1), -120.0f);
}

TEST_F (ResponseFiles, AMonoFileIsCutToFourSecondsAndLevelled)
{
    const auto file = zalmor::testing::writeWav (folder.getChildFile ("long mono.wav"), 1, 44100, 441000,
                                         [] (int, int frame) { return zalmor::testing::cabinetLike (0, frame % 3000) * 0.1f; });
    const auto response = readImpulseResponseFile (file);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ (response->sampleRate, 44100.0);
    ASSERT_EQ (response->buffer.getNumChannels(), 2);
    EXPECT_EQ (response->buffer.getNumSamples(), 176400);
    for (int i : { 0, 5, 1000, 176399 })
        EXPECT_EQ (response->buffer.getSample (0, i), response->buffer.getSample (1, i));
    EXPECT_NEAR (measureImpulseResponseLevel (response->buffer, 44100.0, 44100), -0.8f, 0.01f);
}

TEST_F (ResponseFiles, StereoFilesKeepTheirChannelsAndRate)
{
    const auto file = zalmor::testing::writeWav (folder.getChildFile ("hi.wav"), 2, 96000, 4000,
                                         [] (int channel, int frame) { return channel == 0 ? zalmor::testing::cabinetLike (0, frame) : 0.0f; });
    const auto response = readImpulseResponseFile (file);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ (response->sampleRate, 96000.0);
    EXPECT_EQ (response->buffer.getNumSamples(), 4000);
    EXPECT_NE (response->buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (response->buffer.getMagnitude (1, 0, 4000), 0.0f);
}

TEST_F (ResponseFiles, ThatCannotBeTrustedAreRefusedBeforeReading)
{
    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto garbage = folder.getChildFile ("noise.wav");
    garbage.replaceWithText ("RIFF....WAVEfmt not at all");
    const auto empty = zalmor::testing::writeWav (folder.getChildFile ("empty.wav"), 2, 48000, 0, zalmor::testing::cabinetLike);

    struct Case { const char* what; juce::File file; };
    const Case cases[] = {
        { "missing", folder.getChildFile ("missing.wav") },
        { "directory", folder },
        { "fifo", fifo },
        { "garbage", garbage },
        { "no samples", empty },
        { "4 kHz", zalmor::testing::writeWav (folder.getChildFile ("low.wav"), 1, 4000, 100, zalmor::testing::cabinetLike) },
        { "1 MHz", zalmor::testing::writeWav (folder.getChildFile ("high.wav"), 1, 1000000, 100, zalmor::testing::cabinetLike) },
        { "4 GHz", zalmor::testing::writeWav (folder.getChildFile ("absurd.wav"), 1, 0xF0000000u, 100, zalmor::testing::cabinetLike) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (readImpulseResponseFile (c.file).has_value()) << c.what;

    EXPECT_FALSE (isRegularFilePath ("relative/cab.wav"));
    EXPECT_FALSE (isRegularFilePath ({}));
    EXPECT_TRUE (isRegularFilePath (garbage.getFullPathName()));

    // The edges of the accepted rates.
    EXPECT_TRUE (readImpulseResponseFile (zalmor::testing::writeWav (folder.getChildFile ("8k.wav"), 1, 8000, 100, zalmor::testing::cabinetLike)).has_value());
    EXPECT_TRUE (readImpulseResponseFile (zalmor::testing::writeWav (folder.getChildFile ("768k.wav"), 1, 768000, 100, zalmor::testing::cabinetLike)).has_value());
}

TEST (BuiltInResponses, DecodeFromTheEmbeddedBytes)
{
    struct Case { const char* name; int frames; };
    for (const auto& c : { Case { "CAB1.wav", 3361 }, Case { "CAB2.wav", 3361 }, Case { "CAB3.wav", 1536 } })
    {
        const auto response = decodeBuiltInImpulseResponse (c.name);
        ASSERT_TRUE (response.has_value()) << c.name;
        EXPECT_EQ (response->sampleRate, 48000.0);
        EXPECT_EQ (response->buffer.getNumChannels(), 2);
        EXPECT_EQ (response->buffer.getNumSamples(), c.frames);
        EXPECT_GT (response->buffer.getMagnitude (0, 0, c.frames), 0.01f);
    }
    EXPECT_FALSE (decodeBuiltInImpulseResponse ("CAB4.wav").has_value());
    EXPECT_FALSE (decodeBuiltInImpulseResponse ({}).has_value());
}
} // namespace
