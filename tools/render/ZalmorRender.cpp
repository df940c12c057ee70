// Runs the real processor over a WAV file or a generated test signal and writes the result.
//
//   zalmor-render [--in IN.wav | --signal sine:HZ|noise|impulse|sweep|silence] [--seconds S]
//                 [--rate HZ] [--block N] [--channels 1|2] [--level DBFS] --out OUT.wav [ID=value ...]
//
// Parameter values are given in their own units (dB, 0..1, steps), as the host shows them.
// Prints the reported latency and tail length.
#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
// The defaults stand for whatever the command line leaves out. The signal, its length and its
// level matter just to makeSignal; the rate and channel count are replaced by the file's own when
// --in is given.
struct Options
{
    juce::File input, output;
    juce::String signal = "sine:220";
    double seconds = 2.0;
    double rate = 48000.0;
    int block = 512;
    int channels = 2;
    float levelDb = -12.0f;
    juce::StringPairArray parameters;
};

// Gives back 2 for main to return. Unreadable input and unknown parameters come through here as
// well as bad arguments; failures to open the output end with 1.
int usage (const juce::String& problem)
{
    std::cerr << problem << "\n"
              << "usage: zalmor-render [--in IN.wav | --signal sine:HZ|noise|impulse|sweep|silence] [--seconds S]\n"
                 "                     [--rate HZ] [--block N] [--channels 1|2] [--level DBFS] --out OUT.wav [ID=value ...]\n";
    return 2;
}

// The problem text doubles as the error flag, so it must be empty on entry. The first bad argument
// stops the parsing; ranges are checked once all arguments are in.
bool parse (int argc, char** argv, Options& options, juce::String& problem)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Advances the loop's own index, so the value is not parsed again as an argument. When
        // none is left it sets the problem and returns an empty string, which the branch still
        // converts and stores before the check at the end of the pass stops the run.
        const auto next = [&]() -> juce::String
        {
            if (i + 1 >= argc)
            {
                problem = "missing value after " + arg;
                return {};
            }
            return juce::String (argv[++i]);
        };

        // Relative paths start from the working directory and absolute ones are kept. The next
        // argument is taken whatever it looks like, so "--out --rate" names a file called --rate.
        if (arg == "--in")
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--out")
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--signal")
            options.signal = next();
        else if (arg == "--seconds")
            options.seconds = next().getDoubleValue();
        else if (arg == "--rate")
            options.rate = next().getDoubleValue();
        else if (arg == "--block")
            options.block = next().getIntValue();
        else if (arg == "--channels")
            options.channels = next().getIntValue();
        else if (arg == "--level")
            options.levelDb = next().getFloatValue();
        else if (arg.contains ("="))
            options.parameters.set (arg.upToFirstOccurrenceOf ("=", false, false), arg.fromFirstOccurrenceOf ("=", false, false));
        else
            problem = "unknown argument " + arg;

        if (problem.isNotEmpty())
            return false;
    }

    // The rate and the seconds are tested as negated ranges so that a NaN, for which every
    // comparison is false, would be refused too.
    if (options.output == juce::File())
        problem = "no --out file";
    else if (! (options.rate >= 8000.0 && options.rate <= 768000.0))
        problem = "rate out of range";
    else if (options.block < 1 || options.block > 65536)
        problem = "block size out of range";
    else if (options.channels < 1 || options.channels > 2)
        problem = "channels must be 1 or 2";
    else if (! (options.seconds > 0.0 && options.seconds <= 3600.0))
        problem = "seconds out of range";
    return problem.isEmpty();
}

// Puts the same samples in every channel. The fixed random seed makes the noise repeat exactly
// from run to run, so two renders can be compared.
juce::AudioBuffer<float> makeSignal (const Options& options, juce::String& problem)
{
    const int length = static_cast<int> (std::lround (options.seconds * options.rate));
    juce::AudioBuffer<float> signal (options.channels, length);
    signal.clear();
    // The level is the peak, not the RMS: -12 dB gives about 0.251. JUCE turns -100 dB and below
    // into exactly zero.
    const float amplitude = juce::Decibels::decibelsToGain (options.levelDb);
    juce::Random random (1);

    // "sine:440" splits into the kind "sine" and 440. Without a colon the whole text is the kind
    // and the frequency reads as 0, which makes the sine fall back to 220 Hz.
    const auto kind = options.signal.upToFirstOccurrenceOf (":", false, false);
    const double frequency = options.signal.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
    for (int i = 0; i < length; ++i)
    {
        const double t = i / options.rate;
        float x = 0.0f;
        if (kind == "sine")
            x = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * (frequency > 0 ? frequency : 220.0) * t));
        else if (kind == "noise")
            x = amplitude * (random.nextFloat() * 2.0f - 1.0f);
        else if (kind == "impulse")
            x = i == 0 ? amplitude : 0.0f;
        else if (kind == "sweep")
        {
            // Exponential sweep from 20 Hz to 20 kHz over the whole length.
            const double k = std::log (1000.0) / options.seconds;
            // The phase is the integral of the frequency 20 * exp (k * t), not that frequency
            // times t, which would sweep too fast. With k = ln (1000) / seconds it passes about
            // 632 Hz halfway and ends at 20 * 1000 Hz.
            x = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 20.0 * (std::exp (k * t) - 1.0) / k));
        }
        else if (kind != "silence")
        {
            problem = "unknown signal " + options.signal;
            return {};
        }
        for (int channel = 0; channel < options.channels; ++channel)
            signal.setSample (channel, i, x);
    }
    return signal;
}

// Writes the file's rate and channel count into the options, overriding --rate and --channels, so
// main must call it before it uses either. Nothing is resampled.
juce::AudioBuffer<float> readInput (Options& options, juce::String& problem)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
    {
        problem = "cannot read " + options.input.getFullPathName();
        return {};
    }
    // Caps the input at one hour, 172,800,000 samples at 48 kHz. The limit is applied in 64 bits,
    // before the length is narrowed to int.
    const auto length = std::min<juce::int64> (reader->lengthInSamples, static_cast<juce::int64> (3600.0 * reader->sampleRate));
    options.rate = reader->sampleRate;
    // Of a file with more than two channels, the first two are used.
    options.channels = std::clamp (static_cast<int> (reader->numChannels), 1, 2);
    juce::AudioBuffer<float> signal (options.channels, static_cast<int> (length));
    reader->read (&signal, 0, static_cast<int> (length), 0, true, options.channels > 1);
    return signal;
}

// Stops at the first unknown id. Parameters set before it keep their new values, but main then
// ends without rendering.
bool applyParameters (ZALMORAudioProcessor& processor, const juce::StringPairArray& parameters, juce::String& problem)
{
    for (const auto& id : parameters.getAllKeys())
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        if (parameter == nullptr)
        {
            problem = "unknown parameter " + id;
            return false;
        }
        const auto text = parameters[id];
        const float value = text.getFloatValue();
        // The parameter wants a normalised 0..1 value. Text made of number characters, such as
        // -3.5, is converted from the parameter's own unit; anything else, such as "3 dB", goes to
        // the parameter's own text parser, which already returns 0..1.
        parameter->setValueNotifyingHost (text.containsOnly ("0123456789.-+e") ? parameter->convertTo0to1 (value)
                                                                                : parameter->getValueForText (text));
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    juce::String problem;
    if (! parse (argc, argv, options, problem))
        return usage (problem);

    // Declared before the processor so that it is destroyed after it; JUCE's message manager has
    // to outlive the processor and serves the dispatch loop below.
    const juce::ScopedJuceInitialiser_GUI juce;

    // readInput may change the rate and channel count, so the layout and preparation have to
    // follow this line.
    auto input = options.input != juce::File() ? readInput (options, problem) : makeSignal (options, problem);
    if (problem.isNotEmpty())
        return usage (problem);

    ZALMORAudioProcessor processor;
    const auto layout = options.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout ({ { layout }, { juce::AudioChannelSet::stereo() } });
    if (! applyParameters (processor, options.parameters, problem))
        return usage (problem);

    // Parameter changes that rebuild the amplifier are handed to the message thread; run it once.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // Comes after the layout, the parameters and the dispatch loop, so the processor is prepared
    // with all of them in place. No later block is longer than the size given here.
    processor.setRateAndBufferSizeDetails (options.rate, options.block);
    processor.prepareToPlay (options.rate, options.block);

    const int length = input.getNumSamples();
    juce::AudioBuffer<float> output (2, length);
    output.clear();
    juce::AudioBuffer<float> block (2, options.block);
    juce::MidiBuffer midi;
    for (int position = 0; position < length; position += options.block)
    {
        // 96000 samples in blocks of 512 make 187 full blocks and a last one of 256.
        const int n = std::min (options.block, length - position);
        // The last flag lets the shorter final block reuse the memory already allocated.
        block.setSize (2, n, false, false, true);
        // The block still holds the previous output, because processBlock works in place. With
        // mono input nothing overwrites the second channel, so without this the old output would
        // be fed back in.
        block.clear();
        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, input, channel, position, n);
        processor.processBlock (block, midi);
        // The output is kept as it comes: not shifted by the latency, and ended at the input's
        // length, so a tail ringing past it is not in the file.
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, position, block, channel, 0, n);
    }

    std::cout << "latency " << processor.getLatencySamples() << " samples\n"
              << "tail " << processor.getTailLengthSeconds() << " s\n";
    processor.releaseResources();

    // JUCE's file stream appends to an existing file, so an old render has to go first.
    options.output.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (options.output.createOutputStream());
    if (stream == nullptr)
    {
        std::cerr << "cannot write " << options.output.getFullPathName() << "\n";
        return 1;
    }
    juce::WavAudioFormat wav;
    // Writes 24-bit integers, so samples beyond full scale are clipped in the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), options.rate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "cannot write WAV\n";
        return 1;
    }
    // A writer that was created owns the stream and deletes it, so the pointer must give it up
    // here or it would be deleted twice. When creation fails, the stream stays with the pointer,
    // hence the release after the check.
    stream.release();
    // The writer completes the WAV header when it is destroyed on return.
    writer->writeFromAudioSampleBuffer (output, 0, length);
    return 0;
}
