#pragma once

// Writes small PCM WAV files byte by byte, so a test can declare any sample rate or length it likes,
// including ones no well-behaved writer would produce.
#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>

namespace zalmor::testing
{
// sample (channel, frame) in -1..1, written as 16-bit PCM.
inline juce::MemoryBlock makeWav (int channels, juce::uint32 declaredRate, int frames,
                                  const std::function<float (int, int)>& sample)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = static_cast<juce::uint32> (frames * channels * 2);
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (static_cast<short> (channels));
    out.writeInt (static_cast<int> (declaredRate));
    out.writeInt (static_cast<int> (declaredRate * static_cast<juce::uint32> (channels) * 2));
    out.writeShort (static_cast<short> (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            out.writeShort (static_cast<short> (std::lround (juce::jlimit (-1.0f, 1.0f, sample (channel, frame)) * 32767.0f)));
    return out.getMemoryBlock();
}

inline juce::File writeWav (const juce::File& file, int channels, juce::uint32 declaredRate, int frames,
                            const std::function<float (int, int)>& sample)
{
    const auto bytes = makeWav (channels, declaredRate, frames, sample);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// A decaying noise burst that sounds like a small cabinet.
inline float cabinetLike (int channel, int frame)
{
    juce::Random random (static_cast<juce::int64> (frame * 2 + channel + 1));
    return (random.nextFloat() * 2.0f - 1.0f) * std::exp (-static_cast<float> (frame) / 300.0f) * 0.5f;
}
} // namespace zalmor::testing
