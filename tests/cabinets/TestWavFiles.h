#pragma once

// Writes small audio files byte by byte, so a test can declare any sample rate, length, channel count
// or sample format it likes, including ones no well-behaved writer would produce; and encodes audio
// with JUCE's own writers for the formats that are not written by hand.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <vector>

namespace zalmor::testing
{
// A WAV file from its format chunk's fields and the raw bytes of its data chunk, whatever they claim.
inline juce::MemoryBlock makeRawWav (int formatTag, int channels, juce::uint32 declaredRate, int bits,
                                     const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = channels * bits / 8;
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (36 + data.getSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (static_cast<short> (formatTag));
    out.writeShort (static_cast<short> (channels));
    out.writeInt (static_cast<int> (declaredRate));
    out.writeInt (static_cast<int> (declaredRate * static_cast<juce::uint32> (blockAlign)));
    out.writeShort (static_cast<short> (blockAlign));
    out.writeShort (static_cast<short> (bits));
    out.write ("data", 4);
    out.writeInt (static_cast<int> (data.getSize()));
    out << data;
    return out.getMemoryBlock();
}

// sample (channel, frame) in -1..1, written as 16-bit PCM.
inline juce::MemoryBlock makeWav (int channels, juce::uint32 declaredRate, int frames,
                                  const std::function<float (int, int)>& sample)
{
    juce::MemoryOutputStream data;
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            data.writeShort (static_cast<short> (std::lround (juce::jlimit (-1.0f, 1.0f, sample (channel, frame)) * 32767.0f)));
    return makeRawWav (1, channels, declaredRate, 16, data.getMemoryBlock());
}

// Interleaved samples written as 32-bit IEEE floats, unclipped (NaN, infinities and all).
inline juce::MemoryBlock makeFloatWav (int channels, juce::uint32 declaredRate, const std::vector<float>& interleaved)
{
    juce::MemoryOutputStream data;
    for (float x : interleaved)
        data.writeFloat (x);
    return makeRawWav (3, channels, declaredRate, 32, data.getMemoryBlock());
}

// An AIFF file from its common chunk's fields and the raw bytes of its sound data.
inline juce::MemoryBlock makeRawAiff (int channels, int bits, double rate, juce::uint32 frames, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (static_cast<int> (4 + 26 + 16 + data.getSize()));
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (static_cast<short> (channels));
    out.writeIntBigEndian (static_cast<int> (frames));
    out.writeShortBigEndian (static_cast<short> (bits));
    // The rate as an 80-bit extended float: exponent, then a 64-bit mantissa with its leading one.
    int exponent = 0;
    const double mantissa = std::frexp (rate, &exponent);
    out.writeShortBigEndian (static_cast<short> (16382 + exponent));
    out.writeInt64BigEndian (static_cast<juce::int64> (static_cast<juce::uint64> (std::ldexp (mantissa, 64))));
    out.write ("SSND", 4);
    out.writeIntBigEndian (static_cast<int> (8 + data.getSize()));
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    out << data;
    return out.getMemoryBlock();
}

// Audio encoded by one of JUCE's writers (FLAC, Ogg Vorbis, AIFF, WAV) at the given depth or quality.
inline juce::MemoryBlock encodeWith (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double rate,
                                     int bits, int qualityIndex = 0)
{
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, rate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, qualityIndex));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return bytes;
}

// The 70-byte WAV whose channel count 0xAC44 JUCE's reader takes as a negative 16-bit number.
inline juce::MemoryBlock wavWithNegativeChannelCount()
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString ("52494646 7400003d 57415645 666d7420 10000000 010044ac 00000100 88580100 02001880 "
                             "64617461 25500000 00000000 00000000 0000009d 9d9d9d9d 9d9d4946 46000000 0074");
    return bytes;
}

inline juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

inline juce::File writeWav (const juce::File& file, int channels, juce::uint32 declaredRate, int frames,
                            const std::function<float (int, int)>& sample)
{
    return writeFile (file, makeWav (channels, declaredRate, frames, sample));
}

// A fresh folder under the temporary directory, removed with its owner.
struct ScratchFolder
{
    explicit ScratchFolder (const juce::String& prefix)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + juce::String (juce::Random::getSystemRandom().nextInt64())))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File folder;
};

// A decaying noise burst that sounds like a small cabinet.
inline float cabinetLike (int channel, int frame)
{
    juce::Random random (static_cast<juce::int64> (frame * 2 + channel + 1));
    return (random.nextFloat() * 2.0f - 1.0f) * std::exp (-static_cast<float> (frame) / 300.0f) * 0.5f;
}
} // namespace zalmor::testing
