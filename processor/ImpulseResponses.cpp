#include "processor/ImpulseResponses.h"

#include "EmbeddedAssets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
#endif

namespace zalmor
{
namespace
{
enum class ResponseFormat
{
    unknown,
    wav,
    aiff,
    flac,
    ogg
};

// The format the file's first bytes announce. Each decoder only ever sees a file that claims to be
// its own: tried in turn, the FLAC decoder would hunt through gigabytes of anything for a header.
ResponseFormat announcedFormat (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    std::array<char, 4> head {};
    const auto got = stream.read (head.data(), static_cast<int> (head.size()));
    const auto tag = [&] (const char* name) { return got == 4 && std::memcmp (head.data(), name, 4) == 0; };

    auto format = ResponseFormat::unknown;
    if (tag ("RIFF") || tag ("RF64"))
        format = ResponseFormat::wav;
    else if (tag ("FORM"))
        format = ResponseFormat::aiff;
    else if (tag ("fLaC"))
        format = ResponseFormat::flac;
    else if (tag ("OggS"))
        format = ResponseFormat::ogg;
    stream.setPosition (start);
    return format;
}

std::unique_ptr<juce::AudioFormat> createFormat (ResponseFormat format)
{
    switch (format)
    {
        case ResponseFormat::wav: return std::make_unique<juce::WavAudioFormat>();
        case ResponseFormat::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case ResponseFormat::flac: return std::make_unique<juce::FlacAudioFormat>();
        case ResponseFormat::ogg: return std::make_unique<juce::OggVorbisAudioFormat>();
        case ResponseFormat::unknown: break;
    }
    return {};
}

struct ResponseReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    ResponseFormat kind = ResponseFormat::unknown;
};

// A reader of its own per load: loads may run on several threads at once.
ResponseReader createReader (std::unique_ptr<juce::InputStream> stream)
{
    ResponseReader result;
    if (stream == nullptr)
        return result;
    result.kind = announcedFormat (*stream);
    if (auto format = createFormat (result.kind))
        result.reader.reset (format->createReaderFor (stream.release(), true));
    return result;
}

// What the header declares must be a response before a single sample is read: JUCE's readers take a
// channel count as a signed 16-bit number (a huge unsigned count after the cast, and reads through
// pointers from outside their buffers), and loop for ever when a frame is larger than their fixed
// read buffer.
bool declaresAResponse (const ResponseReader& source)
{
    const auto& reader = *source.reader;
    if (reader.numChannels < 1 || reader.numChannels > mostImpulseResponseChannels)
        return false;
    if (reader.bitsPerSample < fewestImpulseResponseBits || reader.bitsPerSample > mostImpulseResponseBits)
        return false;
    // WAV and AIFF store floating-point samples as 32-bit words only; anything else tagged as float
    // would hand integer bits over as floats. (Ogg decodes to floats itself, whatever depth it names.)
    if (source.kind != ResponseFormat::ogg && reader.usesFloatingPointData && reader.bitsPerSample != 32)
        return false;
    return reader.lengthInSamples >= 1;
}

// Finite samples with a peak a response can have; anything else would leave the convolution (and
// everything after it) non-finite.
bool holdsSaneSamples (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! (std::abs (samples[i]) <= loudestImpulseResponseSample))
                return false;
    }
    return true;
}

// Reads up to maxFrames frames into a cleared two-channel buffer; a mono source fills both channels.
std::optional<juce::AudioBuffer<float>> readTwoChannels (juce::AudioFormatReader& reader, juce::int64 maxFrames)
{
    if (reader.numChannels < 1 || reader.lengthInSamples < 1 || maxFrames < 1)
        return std::nullopt;

    const auto count = std::min<juce::int64> (maxFrames, reader.lengthInSamples);
    if (count > std::numeric_limits<int>::max())
        return std::nullopt;

    juce::AudioBuffer<float> buffer (2, static_cast<int> (count));
    buffer.clear();
    if (! reader.read (&buffer, 0, static_cast<int> (count), 0, true, reader.numChannels >= 2))
        return std::nullopt;
    if (reader.numChannels < 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    return buffer;
}
} // namespace

bool isRegularFilePath (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info {};
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#else
    return juce::File (path).existsAsFile();
#endif
}

std::optional<ImpulseResponseData> readImpulseResponseStream (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return std::nullopt;
    const auto size = stream->getTotalLength();
    if (size < 0 || size > largestImpulseResponseFileBytes)
        return std::nullopt;

    const auto source = createReader (std::move (stream));
    if (source.reader == nullptr || ! declaresAResponse (source))
        return std::nullopt;
    auto* reader = source.reader.get();

    double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate <= 1.0)
        rate = 48000.0;
    if (rate < lowestImpulseResponseRate || rate > highestImpulseResponseRate)
        return std::nullopt;

    // 4 seconds at the file's own rate, counted in 64 bits.
    const auto maxFrames = static_cast<juce::int64> (std::llround (longestImpulseResponseSeconds * rate));
    auto buffer = readTwoChannels (*reader, maxFrames);
    if (! buffer || ! holdsSaneSamples (*buffer))
        return std::nullopt;

    const int measured = static_cast<int> (std::min<juce::int64> (std::lround (rate), buffer->getNumSamples()));
    const float level = measureImpulseResponseLevel (*buffer, rate, measured);
    const float gainDb = juce::jlimit (-24.0f, 40.0f, -0.8f - level);
    buffer->applyGain (std::pow (10.0f, gainDb / 20.0f));

    return ImpulseResponseData { std::move (*buffer), rate };
}

std::optional<ImpulseResponseData> readImpulseResponseFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (! isRegularFilePath (path))
        return std::nullopt;
    return readImpulseResponseStream (std::make_unique<juce::FileInputStream> (file));
}

std::optional<ImpulseResponseData> decodeBuiltInImpulseResponse (const juce::String& name)
{
    int size = 0;
    const auto variable = name.replaceCharacters (". -", "___");
    const char* bytes = assets::getEmbeddedResource (variable.toRawUTF8(), size);
    if (bytes == nullptr || size <= 0)
        return std::nullopt;

    const auto source = createReader (std::make_unique<juce::MemoryInputStream> (bytes, static_cast<size_t> (size), false));
    if (source.reader == nullptr || source.reader->sampleRate <= 1.0)
        return std::nullopt;

    auto buffer = readTwoChannels (*source.reader, source.reader->lengthInSamples);
    if (! buffer)
        return std::nullopt;
    return ImpulseResponseData { std::move (*buffer), source.reader->sampleRate };
}

float measureImpulseResponseLevel (const juce::AudioBuffer<float>& buffer, double sampleRate, int numSamples)
{
    const double nyquist = sampleRate / 2.0;
    const int length = std::min (buffer.getNumSamples(), numSamples);
    const int channels = std::max (1, buffer.getNumChannels());

    double sum = 0.0;
    int count = 0;
    for (int channel = 0; channel < channels; ++channel)
    {
        const float* x = channel < buffer.getNumChannels() ? buffer.getReadPointer (channel) : nullptr;
        for (int j = 0; j < 24; ++j)
        {
            const double f = 100.0 * std::pow (50.0, j / 23.0);
            if (! (f < nyquist))
                continue;
            double re = 0.0, im = 0.0;
            const double w = juce::MathConstants<double>::twoPi * f / sampleRate;
            for (int k = 0; x != nullptr && k < length; ++k)
            {
                re += x[k] * std::cos (w * k);
                im -= x[k] * std::sin (w * k);
            }
            sum += re * re + im * im;
            ++count;
        }
    }

    if (count > 0 && sum > 1e-20)
        return static_cast<float> (10.0 * std::log10 (sum / count));
    return -120.0f;
}
} // namespace zalmor
