#pragma once

// Reading cabinet impulse responses into sample buffers: the user's audio files (WAV, AIFF, FLAC, Ogg
// through JUCE's readers, at most 4 seconds, levelled to a common loudness) and the embedded built-in
// responses, plus the level measurement behind the levelling. Message thread (or whichever thread
// loads a response); never the audio thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace zalmor
{
struct ImpulseResponseData
{
    juce::AudioBuffer<float> buffer; // two channels
    double sampleRate = 48000.0;
};

// Declared rates a response file may have; anything else is refused as corrupt or hostile.
constexpr double lowestImpulseResponseRate = 8000.0;
constexpr double highestImpulseResponseRate = 768000.0;
constexpr double longestImpulseResponseSeconds = 4.0;

// True when path is absolute and names a regular file (not a directory, FIFO or device), so opening
// it cannot block or read without end.
bool isRegularFilePath (const juce::String& path);

// The first 4 seconds of the file as two channels (a mono file on both), scaled so that its measured
// mean level lands at -0.8 dB; nothing when the file cannot be read as audio.
std::optional<ImpulseResponseData> readImpulseResponseFile (const juce::File& file);

// The same from bytes in memory (used for files and tests alike), without the path checks.
std::optional<ImpulseResponseData> readImpulseResponseStream (std::unique_ptr<juce::InputStream> stream);

// An embedded built-in response ("CAB1.wav" .. "CAB3.wav") decoded at full length, unscaled; nothing
// when the name is unknown or the bytes do not decode.
std::optional<ImpulseResponseData> decodeBuiltInImpulseResponse (const juce::String& name);

// Mean power over 24 log-spaced frequencies from 100 Hz to 5 kHz of the first numSamples samples, in
// dB; -120 when nothing was measured.
float measureImpulseResponseLevel (const juce::AudioBuffer<float>& buffer, double sampleRate, int numSamples);
} // namespace zalmor
