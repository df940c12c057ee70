// Reading responses: the level measurement, the user's files (what is read, how it is levelled, which
// files are refused before they are opened and which are refused for what they declare or hold) and
// the embedded built-in responses.
#include "processor/ImpulseResponses.h"

#include "TestWavFiles.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace
{
using namespace zalmor;

// GoogleTest builds a new fixture for each test, so the tests get separate scratch folders and may
// reuse file names. The folder is deleted with the fixture, also when an ASSERT ends the test
// early.
class ResponseFiles : public ::testing::Test
{
protected:
    zalmor::testing::ScratchFolder scratch { "zalmor-ir-test-" };
    // Bound to a member of scratch, so it has to stay declared after it: members are initialised
    // in declaration order.
    const juce::File& folder = scratch.folder;
};

TEST (ImpulseResponseLevel, UnitImpulseSilenceAndBinsAboveNyquist)
{
    // A single sample of 1 has magnitude 1 at all frequencies, which is 0 dB whatever bins the
    // measurement looks at.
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
    // Silence has no finite level in decibels. The result is compared exactly, because -120 is a
    // fixed floor and not a computed value.
    EXPECT_EQ (measureImpulseResponseLevel (silent, 48000.0, 500), -120.0f);
    // At 150 Hz every bin but the first lies above Nyquist.
    EXPECT_NEAR (measureImpulseResponseLevel (impulse, 300.0, 1), 0.0f, 1e-4f);
    // Nyquist is now 50 Hz, which leaves no bin to measure; the answer is the same floor as for
    // silence.
    EXPECT_EQ (measureImpulseResponseLevel (impulse, 100.0, 1), -120.0f);
}

TEST_F (ResponseFiles, AMonoFileIsCutToFourSecondsAndLevelled)
{
    // Ten seconds of sound. The burst restarts every 3000 frames, so the file is still loud past
    // the cut, and the factor 0.1 makes it quiet enough that levelling has to raise it.
    const auto file = zalmor::testing::writeWav (folder.getChildFile ("long mono.wav"), 1, 44100, 441000,
                                         [] (int, int frame) { return zalmor::testing::cabinetLike (0, frame % 3000) * 0.1f; });
    const auto response = readImpulseResponseFile (file);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ (response->sampleRate, 44100.0);
    // An ASSERT, because the loop below reads channel 1, which must exist.
    ASSERT_EQ (response->buffer.getNumChannels(), 2);
    // 4 s x 44100 Hz = 176400 frames of the 441000 written.
    EXPECT_EQ (response->buffer.getNumSamples(), 176400);
    // The mono channel is copied to both sides; the spots include the first sample and the last
    // one kept.
    for (int i : { 0, 5, 1000, 176399 })
        EXPECT_EQ (response->buffer.getSample (0, i), response->buffer.getSample (1, i));
    EXPECT_NEAR (measureImpulseResponseLevel (response->buffer, 44100.0, 44100), -0.8f, 0.01f);
}

TEST_F (ResponseFiles, StereoFilesKeepTheirChannelsAndRate)
{
    // The right channel is silent, so a reader that mixed the channels or copied left over right
    // would be noticed.
    const auto file = zalmor::testing::writeWav (folder.getChildFile ("hi.wav"), 2, 96000, 4000,
                                         [] (int channel, int frame) { return channel == 0 ? zalmor::testing::cabinetLike (0, frame) : 0.0f; });
    const auto response = readImpulseResponseFile (file);
    ASSERT_TRUE (response.has_value());
    // The response keeps the file's own rate and is not resampled here. At 96 kHz, 4000 frames are
    // about 42 ms, far below the four-second cut.
    EXPECT_EQ (response->sampleRate, 96000.0);
    EXPECT_EQ (response->buffer.getNumSamples(), 4000);
    EXPECT_NE (response->buffer.getSample (0, 3), 0.0f);
    // Exactly zero: levelling multiplies by a gain, which leaves silence as it is.
    EXPECT_EQ (response->buffer.getMagnitude (1, 0, 4000), 0.0f);
}

TEST_F (ResponseFiles, ThatCannotBeTrustedAreRefusedBeforeReading)
{
    const auto fifo = folder.getChildFile ("pipe.wav");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. The reader must therefore look at the file type first, or this test would hang.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto garbage = folder.getChildFile ("noise.wav");
    // RIFF and WAVE stand where a real header has them, so the file gets past a check of the magic
    // and has to fail on what follows.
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
    // The garbage file passes this check because it looks at the path and the kind of file, not at
    // the contents.
    EXPECT_TRUE (isRegularFilePath (garbage.getFullPathName()));

    // The edges of the accepted rates.
    EXPECT_TRUE (readImpulseResponseFile (zalmor::testing::writeWav (folder.getChildFile ("8k.wav"), 1, 8000, 100, zalmor::testing::cabinetLike)).has_value());
    EXPECT_TRUE (readImpulseResponseFile (zalmor::testing::writeWav (folder.getChildFile ("768k.wav"), 1, 768000, 100, zalmor::testing::cabinetLike)).has_value());
}

// The stream is told not to copy the bytes, so they must outlive the read; the caller's block
// does, as the stream is consumed within this call.
std::optional<ImpulseResponseData> readBytes (const juce::MemoryBlock& bytes)
{
    return readImpulseResponseStream (std::make_unique<juce::MemoryInputStream> (bytes, false));
}

// Decaying white noise, different on every channel (a lossy coder would merge near-equal channels).
juce::AudioBuffer<float> cabinetBuffer (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);
    // The fixed seed gives the same noise on every run. Values are drawn channel by channel within
    // a frame, so a different channel count yields different samples, while equal arguments yield
    // equal buffers.
    juce::Random random (42);
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            audio.setSample (channel, frame, (random.nextFloat() * 2.0f - 1.0f) * 0.3f * std::exp (-frame / 400.0f));
    return audio;
}

// Orders the samples frame by frame, as a WAV data chunk stores them. For the same arguments it
// holds the same audio as cabinetBuffer.
std::vector<float> interleavedCabinet (int channels, int frames)
{
    const auto audio = cabinetBuffer (channels, frames);
    std::vector<float> samples;
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            samples.push_back (audio.getSample (channel, frame));
    return samples;
}

TEST (ResponseFormats, EveryFormatTheChooserOffersLoads)
{
    const auto stereo = cabinetBuffer (2, 3000);
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct Case { const char* what; juce::MemoryBlock bytes; double rate; };
    const Case cases[] = {
        { "32-bit float WAV", zalmor::testing::makeFloatWav (2, 48000, interleavedCabinet (2, 3000)), 48000.0 },
        { "16-bit AIFF", zalmor::testing::encodeWith (aiff, stereo, 44100.0, 16), 44100.0 },
        { "24-bit FLAC", zalmor::testing::encodeWith (flac, stereo, 96000.0, 24), 96000.0 },
        { "Ogg Vorbis", zalmor::testing::encodeWith (ogg, stereo, 48000.0, 16, 5), 48000.0 },
    };
    for (const auto& c : cases)
    {
        // encodeWith returns an empty block when JUCE cannot create the writer, so this tells a
        // failed encoding from a failed read.
        ASSERT_GT (c.bytes.getSize(), 0u) << c.what;
        const auto response = readBytes (c.bytes);
        ASSERT_TRUE (response.has_value()) << c.what;
        EXPECT_EQ (response->sampleRate, c.rate) << c.what;
        EXPECT_EQ (response->buffer.getNumSamples(), 3000) << c.what;
        // Both channels arrive, each its own.
        EXPECT_GT (response->buffer.getMagnitude (1, 0, 3000), 0.01f) << c.what;
        EXPECT_NE (response->buffer.getSample (0, 10), response->buffer.getSample (1, 10)) << c.what;
        // The same -0.8 dB target as for WAV files read from disk, whatever the format or bit
        // depth.
        EXPECT_NEAR (measureImpulseResponseLevel (response->buffer, c.rate, 3000), -0.8f, 0.01f) << c.what;
    }
}

TEST (ResponseFormats, WhatNoResponseCanDeclareOrHoldIsRefused)
{
    // Raw 16-bit samples stepping from -3000 to 3000, two bytes per frame. The headers put around
    // them may declare something else: the 40-bit AIFF claims 10 frames of 5 bytes, which are the
    // 50 bytes of pcm16 (25).
    const auto pcm16 = [] (int frames)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < frames; ++i)
            out.writeShort (static_cast<short> (1000 * ((i % 7) - 3)));
        return out.getMemoryBlock();
    };
    // One odd value at index 123 among 500 samples that stay within 0.3, so a check of just the
    // first samples would miss it.
    const auto floatsWith = [] (float odd)
    {
        auto samples = interleavedCabinet (1, 500);
        samples[123] = odd;
        return zalmor::testing::makeFloatWav (1, 48000, samples);
    };
    auto unknownMagic = zalmor::testing::makeWav (1, 48000, 100, zalmor::testing::cabinetLike);
    // The rest of the file remains a valid WAV, so the changed first letter alone must cause the
    // refusal.
    static_cast<char*> (unknownMagic.getData())[0] = 'J';

    struct Case { const char* what; juce::MemoryBlock bytes; };
    const Case refused[] = {
        { "a channel count JUCE reads as negative", zalmor::testing::wavWithNegativeChannelCount() },
        { "9 channels", zalmor::testing::makeWav (9, 48000, 100, zalmor::testing::cabinetLike) },
        { "2881 channels of 16 bits", zalmor::testing::makeWav (2881, 48000, 1, zalmor::testing::cabinetLike) },
        { "an AIFF of 3000 channels", zalmor::testing::makeRawAiff (3000, 16, 48000.0, 1, pcm16 (18)) },
        { "an AIFF of 40 bits", zalmor::testing::makeRawAiff (1, 40, 48000.0, 10, pcm16 (25)) },
        { "4 bits", zalmor::testing::makeRawWav (1, 1, 48000, 4, pcm16 (50)) },
        { "64-bit floats", zalmor::testing::makeRawWav (3, 1, 48000, 64, pcm16 (400)) },
        { "tagged float over 16-bit data", zalmor::testing::makeRawWav (3, 1, 48000, 16, pcm16 (400)) },
        { "a NaN", floatsWith (std::numeric_limits<float>::quiet_NaN()) },
        { "an infinity", floatsWith (-std::numeric_limits<float>::infinity()) },
        { "3e38 samples", zalmor::testing::makeFloatWav (1, 48000, std::vector<float> (300, 3e38f)) },
        { "a peak above 1000", floatsWith (1000.5f) },
        { "no known format's magic", unknownMagic },
    };
    for (const auto& c : refused)
    {
        // Made anew for each case and carrying its name, so it spans one read and not the whole
        // table.
        const zalmor::testing::Watchdog watchdog (c.what);
        EXPECT_FALSE (readBytes (c.bytes).has_value()) << c.what;
    }

    // The edges that still are responses.
    const Case accepted[] = {
        { "8 channels", zalmor::testing::makeWav (8, 48000, 100, zalmor::testing::cabinetLike) },
        { "8 bits", zalmor::testing::makeRawWav (1, 1, 48000, 8, juce::MemoryBlock (100, true)) },
        { "a peak of 1000", floatsWith (1000.0f) },
    };
    // These sit right beside refused cases: 8 channels against 9, a peak of 1000 against 1000.5.
    // The zero bytes of the 8-bit file are not silence, since 8-bit WAV is unsigned with its
    // middle at 128; they read as a constant -1.
    for (const auto& c : accepted)
        EXPECT_TRUE (readBytes (c.bytes).has_value()) << c.what;
}

TEST_F (ResponseFiles, AFileLargerThanAnyResponseIsRefusedUnread)
{
    // A valid header in front of a sparse tail, so only the size gives the file away.
    const auto header = zalmor::testing::makeWav (1, 48000, 100, zalmor::testing::cabinetLike);
    // The limit is inclusive: a file of exactly that size loads, one byte more is refused.
    for (const auto& [size, loads] : { std::pair { largestImpulseResponseFileBytes, true }, std::pair { largestImpulseResponseFileBytes + 1, false } })
    {
        // Written again on each pass, which brings the file back to its 244 bytes before it is
        // stretched.
        const auto file = zalmor::testing::writeFile (folder.getChildFile ("big.wav"), header);
        // Growing a file with truncate fills it with zeros that normally take no disk space. They
        // lie behind the 200 bytes the data chunk declares, so they add no samples.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), static_cast<off_t> (size)), 0);
        EXPECT_EQ (readImpulseResponseFile (file).has_value(), loads) << size;
    }
}

TEST (BuiltInResponses, DecodeFromTheEmbeddedBytes)
{
    struct Case { const char* name; int frames; };
    // The expected lengths are those of the embedded files, so replacing one of them means
    // updating its count here.
    for (const auto& c : { Case { "CAB1.wav", 3361 }, Case { "CAB2.wav", 3361 }, Case { "CAB3.wav", 1536 } })
    {
        const auto response = decodeBuiltInImpulseResponse (c.name);
        ASSERT_TRUE (response.has_value()) << c.name;
        EXPECT_EQ (response->sampleRate, 48000.0);
        EXPECT_EQ (response->buffer.getNumChannels(), 2);
        EXPECT_EQ (response->buffer.getNumSamples(), c.frames);
        EXPECT_GT (response->buffer.getMagnitude (0, 0, c.frames), 0.01f);
    }
    // An unknown or empty name yields no response, not some default cabinet.
    EXPECT_FALSE (decodeBuiltInImpulseResponse ("CAB4.wav").has_value());
    EXPECT_FALSE (decodeBuiltInImpulseResponse ({}).has_value());
}
} // namespace
