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

// What a response file may declare and hold; anything else is refused as corrupt or hostile before
// a decoder reads a sample (or, for the samples themselves, before anything is replaced).
constexpr double lowestImpulseResponseRate = 8000.0;
constexpr double highestImpulseResponseRate = 768000.0;
constexpr double longestImpulseResponseSeconds = 4.0;
constexpr unsigned int mostImpulseResponseChannels = 8;
constexpr unsigned int fewestImpulseResponseBits = 8;
constexpr unsigned int mostImpulseResponseBits = 32;
constexpr float loudestImpulseResponseSample = 1000.0f;
// Far above any real 4-second response (8 channels of 32 bits at 768 kHz would be larger, but no
// cabinet is that), and small enough that no decoder spends long on a file before it is refused.
constexpr juce::int64 largestImpulseResponseFileBytes = juce::int64 (64) << 20;

// True when path is absolute and names a regular file (not a directory, FIFO or device), so opening
// it cannot block or read without end.
bool isRegularFilePath (const juce::String& path);

// The first 4 seconds of the file as two channels (a mono file on both), scaled so that its measured
// mean level lands at -0.8 dB; nothing when the file cannot be read as audio.
std::optional<ImpulseResponseData> readImpulseResponseFile (const juce::File& file);

// The same from any stream (used for files and tests alike), without the path checks. Every check of
// what the bytes claim happens here: size, format, channels, bit depth, rate, and finite samples of a
// sane peak.
std::optional<ImpulseResponseData> readImpulseResponseStream (std::unique_ptr<juce::InputStream> stream);

// An embedded built-in response ("CAB1.wav" .. "CAB3.wav") decoded at full length, unscaled; nothing
// when the name is unknown or the bytes do not decode.
std::optional<ImpulseResponseData> decodeBuiltInImpulseResponse (const juce::String& name);

// Mean power over 24 log-spaced frequencies from 100 Hz to 5 kHz of the first numSamples samples, in
// dB; -120 when nothing was measured.
float measureImpulseResponseLevel (const juce::AudioBuffer<float>& buffer, double sampleRate, int numSamples);
} // namespace zalmor
