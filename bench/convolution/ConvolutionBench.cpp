// The cabinet's convolution engine against JUCE's convolution (as the cabinet used it: zero latency, stereo,
// neither trimmed nor normalised) on the built-in responses and a long one, at the processor's rates and
// block sizes: real-time factors of both (one core, thread CPU time, best of three rounds) and how far each
// output lies from a direct convolution in double precision with the response as resampled, and from each
// other, in dB relative to the peak.
//
// Usage: convolution_bench [seconds of audio per round, default 5] [response name part]
#include "dsp/ConvolutionEngine.h"
#include "processor/ImpulseResponses.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace
{
// CPU time of the calling thread only, so work done on other threads is not counted.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

// White noise between -0.5 and 0.5. A fixed seed gives the same samples on each run, so results
// can be compared.
juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    return buffer;
}

// Four seconds of decaying stereo noise: as long as a custom response may be.
juce::AudioBuffer<float> longResponse (double rate)
{
    // The envelope falls from 1 to about e^-6, roughly -52 dB, over the whole length whatever the
    // rate.
    auto h = noise (2, static_cast<int> (4.0 * rate), 3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < h.getNumSamples(); ++i)
            h.setSample (c, i, h.getSample (c, i) * std::exp (-6.0f * static_cast<float> (i) / static_cast<float> (h.getNumSamples())));
    return h;
}

using Process = std::function<void (juce::AudioBuffer<float>&, int start, int length)>;

// Runs the audio through process in place, block by block. The last block may be shorter: 1000
// samples in blocks of 128 give seven full ones and one of 104.
void render (juce::AudioBuffer<float>& audio, int block, const Process& process)
{
    for (int start = 0; start < audio.getNumSamples(); start += block)
        process (audio, start, std::min (block, audio.getNumSamples() - start));
}

// Seconds of audio divided by the CPU seconds of the fastest round, so 50 means one core could run
// fifty such streams. The engine is not reset between rounds and carries its tail over.
double realTimeFactor (const juce::AudioBuffer<float>& input, double rate, int block, const Process& process)
{
    double best = 1e30;
    for (int round = 0; round < 3; ++round)
    {
        // A fresh copy each round, since process overwrites its buffer; made before the clock
        // starts so that copying is not timed.
        auto audio = input;
        const double start = threadSeconds();
        render (audio, block, process);
        best = std::min (best, threadSeconds() - start);
    }
    return input.getNumSamples() / rate / best;
}

double decibels (double worst, double peak)
{
    // An exact match has no logarithm, so it is shown as -999. An error of 0.001 against a peak of
    // 1 gives -60 dB.
    return worst > 0.0 ? 20.0 * std::log10 (worst / peak) : -999.0;
}

// A response at its own sample rate, before any resampling. The name is not owned and must outlive
// the entry; string literals do.
struct Response
{
    const char* name;
    juce::AudioBuffer<float> buffer;
    double rate;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Text that is not a number reads as 0 and is raised to the minimum of half a second.
    const double seconds = argc > 1 ? std::max (0.5, std::atof (argv[1])) : 5.0;
    const juce::String only = argc > 2 ? argv[2] : "";

    std::vector<Response> responses;
    for (const char* name : { "CAB1.wav", "CAB2.wav", "CAB3.wav" })
        if (auto r = zalmor::decodeBuiltInImpulseResponse (name))
            responses.push_back ({ name, std::move (r->buffer), r->sampleRate });
    responses.push_back ({ "4 s response", longResponse (48000.0), 48000.0 });

    struct Setting
    {
        double rate;
        int block;
    };
    std::printf ("%-13s %6s %5s %6s %6s %9s %9s %11s %11s %10s\n", "response", "rate", "block", "taps", "part.",
                 "ours x rt", "JUCE x rt", "ours-direct", "JUCE-direct", "ours-JUCE");
    for (const auto& response : responses)
        if (juce::String (response.name).contains (only))
        for (const Setting setting : { Setting { 48000.0, 128 }, Setting { 44100.0, 128 }, Setting { 48000.0, 1024 },
                                     Setting { 48000.0, 32 }, Setting { 96000.0, 64 } })
        {
            zalmor::dsp::ConvolutionEngine ours;
            // Both engines get a copy, because the original is needed again for the other settings
            // and for the direct convolution.
            ours.loadImpulseResponse (juce::AudioBuffer<float> (response.buffer), response.rate);
            ours.prepare (setting.rate, setting.block);

            juce::dsp::Convolution juceEngine;
            // Loaded before prepare on purpose: JUCE loads responses in the background, and one
            // handed over first is in place when prepare returns, so the first block already uses
            // it.
            juceEngine.loadImpulseResponse (juce::AudioBuffer<float> (response.buffer), response.rate,
                                            juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::no,
                                            juce::dsp::Convolution::Normalise::no);
            juceEngine.prepare ({ setting.rate, static_cast<juce::uint32> (setting.block), 2 });

            const Process runOurs = [&] (juce::AudioBuffer<float>& audio, int start, int length)
            {
                // The engine takes plain channel pointers, so the block's start is added here; the
                // result replaces the input.
                float* channels[2] = { audio.getWritePointer (0, start), audio.getWritePointer (1, start) };
                ours.process (channels, 2, length);
            };
            const Process runJuce = [&] (juce::AudioBuffer<float>& audio, int start, int length)
            {
                // A view onto the same samples, not a copy, so JUCE also writes its result over
                // the input.
                juce::dsp::AudioBlock<float> block (audio.getArrayOfWritePointers(), 2, static_cast<size_t> (start),
                                                    static_cast<size_t> (length));
                juceEngine.process (juce::dsp::ProcessContextReplacing<float> (block));
            };

            // The reference uses the response as our engine resamples it. Where the rates differ,
            // JUCE's column therefore also contains the difference between the two resamplers.
            const auto h = zalmor::dsp::ConvolutionEngine::resampledResponse (response.buffer, response.rate, setting.rate);
            const int taps = h.getNumSamples();
            // Long enough to reach the end of the response and 4096 samples beyond, even for a
            // short run: 192000 taps at 48 kHz need 196096 samples, although half a second is only
            // 24000.
            const int length = std::max (static_cast<int> (seconds * setting.rate), taps + 4096);
            const auto input = noise (2, length, 7);
            auto a = input, b = input;
            // Both start from silence, as the direct sum does by treating everything before sample
            // 0 as zero.
            ours.reset();
            juceEngine.reset();
            render (a, setting.block, runOurs);
            render (b, setting.block, runJuce);

            // The direct convolution at every sample of the first 4096 and at every 61st after.
            double peak = 0.0, oursOff = 0.0, juceOff = 0.0, between = 0.0;
            for (int c = 0; c < 2; ++c)
            {
                // A mono response serves both sides: channel 1 is then held to channel 0.
                const float* hc = h.getReadPointer (std::min (c, h.getNumChannels() - 1));
                const float* x = input.getReadPointer (c);
                // The direct sum costs up to one multiplication per tap for each sample, so later
                // samples are thinned out. As 61 is odd and the block sizes are powers of two, the
                // checks move through the positions within a block instead of hitting the same
                // ones.
                for (int n = 0; n < length; n += n < 4096 ? 1 : 61)
                {
                    double sum = 0.0;
                    // The bound k <= n keeps x[n - k] inside the input while the response is still
                    // filling: at n = 2 only taps 0 to 2 count.
                    for (int k = 0; k < taps && k <= n; ++k)
                        sum += static_cast<double> (hc[k]) * x[n - k];
                    // The largest direct output over both channels is the 0 dB point for all three
                    // differences.
                    peak = std::max (peak, std::abs (sum));
                    oursOff = std::max (oursOff, std::abs (a.getSample (c, n) - sum));
                    juceOff = std::max (juceOff, std::abs (b.getSample (c, n) - sum));
                }
                // Comparing the two outputs is cheap, so here no sample is skipped.
                for (int n = 0; n < length; ++n)
                    between = std::max (between, static_cast<double> (std::abs (a.getSample (c, n) - b.getSample (c, n))));
            }

            // Timed only after the accuracy renders, so the first-use costs of either engine do
            // not fall into the measured rounds.
            const double oursRate = realTimeFactor (input, setting.rate, setting.block, runOurs);
            const double juceRate = realTimeFactor (input, setting.rate, setting.block, runJuce);
            std::printf ("%-13s %6.0f %5d %6d %6d %9.1f %9.1f %8.1f dB %8.1f dB %7.1f dB\n", response.name, setting.rate,
                         setting.block, taps, ours.partitionSize(), oursRate, juceRate, decibels (oursOff, peak),
                         decibels (juceOff, peak), decibels (between, peak));
            // A row can take long to compute; flushing shows it at once even when the output goes
            // to a file or pipe.
            std::fflush (stdout);
        }
    return 0;
}
