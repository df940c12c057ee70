#pragma once

// The cabinet's convolution: each channel convolved with its own channel of a response (a mono response
// on both), with no latency at any block length. Uniformly partitioned overlap-save on the NAM library's
// real FFT: a partition's spectra of the older input are summed once per partition, and every call adds
// the spectrum of the partition being filled times the response's first partition, so the output of each
// sample is there in the call that brings it.
// Threads: loadImpulseResponse and prepare with the audio thread not using the engine (they allocate);
// reset and process on the audio thread, which neither allocate, lock nor call the system.

#include <juce_audio_basics/juce_audio_basics.h>

#include <NAM/fft.h>

#include <array>
#include <memory>
#include <vector>

namespace zalmor::dsp
{
class ConvolutionEngine
{
public:
    // Keeps the response's first two channels (an empty one becomes a unit impulse) at its own rate, to be
    // built into partitions by prepare.
    void loadImpulseResponse (juce::AudioBuffer<float>&& response, double responseRate);

    // Builds the partitions for this processing rate, resampling the response when its rate differs (as JUCE's
    // convolution does: its resampling source and the gain of the rates' ratio), and for calls of up to
    // maximumBlockSize samples; the history starts silent.
    void prepare (double sampleRate, int maximumBlockSize);

    // Forgets the input heard so far.
    void reset() noexcept;

    // Convolves the first numChannels channels in place (channels past the second get the first's output).
    // Any numSamples; before prepare the audio passes unchanged.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    static constexpr int getLatency() noexcept { return 0; }
    // Taps of the response as convolved (after resampling); 0 before prepare.
    int getCurrentIRSize() const noexcept { return taps; }
    int partitionSize() const noexcept { return partition; }

    // The response as prepare convolves it, per channel: resampled like JUCE's convolution does.
    static juce::AudioBuffer<float> resampledResponse (const juce::AudioBuffer<float>& response, double responseRate,
                                                       double sampleRate);

    // The partition length prepare picks for a response of that many taps and calls of up to maximumBlockSize.
    static int partitionFor (int responseTaps, int maximumBlockSize) noexcept;

private:
    // One processed channel: the last and the current partition of input, the spectra of the last
    // `partitions` partitions (a ring, the current one at `slot`) and the older partitions' sum for this one.
    struct Channel
    {
        std::vector<float> frame, spectra, olderSum, output;
        int position = 0;
        int slot = 0;
    };

    void processChannel (Channel& channel, const std::vector<float>& responseSpectra, float* samples,
                         int numSamples) noexcept;
    void sumOlderPartitions (Channel& channel, const std::vector<float>& responseSpectra) noexcept;
    float* spectrum (std::vector<float>& spectra, int index) noexcept
    {
        return spectra.data() + static_cast<size_t> (index) * static_cast<size_t> (2 * bins);
    }
    const float* spectrum (const std::vector<float>& spectra, int index) const noexcept
    {
        return spectra.data() + static_cast<size_t> (index) * static_cast<size_t> (2 * bins);
    }

    juce::AudioBuffer<float> response;
    double responseRate = 48000.0;

    std::unique_ptr<nam::fft::RealFft> fft;
    int partition = 0, bins = 0, partitions = 0, taps = 0;
    std::vector<std::vector<float>> responseSpectra; // per response channel, `partitions` spectra
    std::array<Channel, 2> state;
    std::vector<float> sum, scratch;
};
} // namespace zalmor::dsp
