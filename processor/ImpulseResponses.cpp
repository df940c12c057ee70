#include "processor/ImpulseResponses.h"

#include "EmbeddedAssets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
#endif

namespace zalmor
{
namespace
{
// One manager per read: loads may run on several threads at once and a manager is cheap to build.
std::unique_ptr<juce::AudioFormatReader> createReader (std::unique_ptr<juce::InputStream> stream)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (std::move (stream)));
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

    auto reader = createReader (std::move (stream));
    if (reader == nullptr)
        return std::nullopt;

    double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate <= 1.0)
        rate = 48000.0;
    if (rate < lowestImpulseResponseRate || rate > highestImpulseResponseRate)
        return std::nullopt;

    // 4 seconds at the file's own rate, counted in 64 bits.
    const auto maxFrames = static_cast<juce::int64> (std::llround (longestImpulseResponseSeconds * rate));
    auto buffer = readTwoChannels (*reader, maxFrames);
    if (! buffer)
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

    auto reader = createReader (std::make_unique<juce::MemoryInputStream> (bytes, static_cast<size_t> (size), false));
    if (reader == nullptr || reader->sampleRate <= 1.0)
        return std::nullopt;

    auto buffer = readTwoChannels (*reader, reader->lengthInSamples);
    if (! buffer)
        return std::nullopt;
    return ImpulseResponseData { std::move (*buffer), reader->sampleRate };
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
