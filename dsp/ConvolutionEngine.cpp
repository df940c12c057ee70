/*
 * Convolves audio in place in the frequency domain, cutting the response into equal partitions and
 * keeping a ring of input spectra to match. Loading only stores the response and drops the
 * transform, so process leaves audio unchanged until prepare has run again. prepare resamples the
 * response, picks the partition length, stores the response's spectra and sizes every buffer that
 * process uses. While a partition fills, each call transforms its frame again and adds the result
 * to a sum over older partitions that is computed once, at the partition's start. The scratch and
 * sum buffers are shared by both channels, which therefore have to run one after the other.
 */
#include "dsp/ConvolutionEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zalmor::dsp
{
namespace
{
constexpr int shortestPartition = 32;
constexpr int longestPartition = 32768;

// The two ranges must not overlap, as memcpy requires.
void copy (float* destination, const float* source, int count) noexcept
{
    std::memcpy (destination, source, sizeof (float) * static_cast<size_t> (count));
}
} // namespace

juce::AudioBuffer<float> ConvolutionEngine::resampledResponse (const juce::AudioBuffer<float>& source, double sourceRate,
                                                               double sampleRate)
{
    if (sourceRate == sampleRate)
        return source;

    const auto factorReading = sourceRate / sampleRate;
    // The memory source takes a non-const buffer and, with copying off, refers to it, so this
    // local copy has to outlive the resampling.
    juce::AudioBuffer<float> original = source;
    juce::MemoryAudioSource memorySource (original, false);
    juce::ResamplingAudioSource resamplingSource (&memorySource, false, source.getNumChannels());

    // The ratio counts source samples per output sample: 4800 taps going from 96 kHz to 48 kHz
    // have a ratio of 2 and become 2400. At least one tap is kept.
    const auto finalSize = juce::roundToInt (std::max (1.0, source.getNumSamples() / factorReading));
    resamplingSource.setResamplingRatio (factorReading);
    resamplingSource.prepareToPlay (finalSize, sourceRate);

    juce::AudioBuffer<float> result (source.getNumChannels(), finalSize);
    resamplingSource.getNextAudioBlock ({ &result, 0, result.getNumSamples() });
    // Fewer taps per second carry more energy each: the gain keeps the level where it was.
    result.applyGain (static_cast<float> (sourceRate / sampleRate));
    return result;
}

int ConvolutionEngine::partitionFor (int responseTaps, int maximumBlockSize) noexcept
{
    // Per sample, for calls of the block size: every call transforms the partition being filled there and back
    // and multiplies it with the response's first partition; once per partition the older partitions are
    // multiplied and summed. In units of one bin's multiply-add, timed on the library's kernels: both
    // transforms cost about 12 + log2 P per point, and more once their tables and buffers outgrow the first-level
    // cache (from P = 512 on).
    const double block = std::max (1, maximumBlockSize);
    double best = 0.0;
    int chosen = shortestPartition;
    for (int p = shortestPartition; p <= longestPartition; p *= 2)
    {
        const double size = p;
        const double transforms = size * 1.05 * (12.0 + std::log2 (size)) * std::max (1.0, std::sqrt (size / 256.0));
        // Integer division gives the smallest multiple of kPad above p, which has room for the p +
        // 1 bins of a real transform of 2p points.
        const double rowBins = (p + nam::fft::kPad) / nam::fft::kPad * nam::fft::kPad;
        // Partitions after the first: 1000 taps at a size of 256 fill four, so three are older.
        const double older = std::ceil (static_cast<double> (std::max (1, responseTaps)) / size) - 1.0;
        // A transform pair is paid for by the samples of one run, at most a block or a partition:
        // with blocks of 64 and a size of 256 it is spread over 64 samples, while the older
        // partitions' work is spread over all 256.
        const double cost = (transforms + rowBins) / std::min (block, size) + older * rowBins / size;
        if (p == shortestPartition || cost < best)
        {
            best = cost;
            chosen = p;
        }
        // From here on there are no older partitions left to save and the run length stays at the
        // block size, so a larger size only costs more. For 500 taps and blocks of 128 the search
        // ends at 512.
        if (p >= responseTaps && p >= block)
            break;
    }
    return chosen;
}

void ConvolutionEngine::loadImpulseResponse (juce::AudioBuffer<float>&& newResponse, double newResponseRate)
{
    const int channels = std::min (2, newResponse.getNumChannels());
    // Storing one tap for an empty response means that prepare builds at least one partition.
    if (channels == 0 || newResponse.getNumSamples() == 0)
    {
        response.setSize (1, 1);
        response.setSample (0, 0, 1.0f);
    }
    else if (channels == newResponse.getNumChannels())
    {
        response = std::move (newResponse);
    }
    else
    {
        response.setSize (channels, newResponse.getNumSamples());
        for (int c = 0; c < channels; ++c)
            response.copyFrom (c, 0, newResponse, c, 0, newResponse.getNumSamples());
    }
    responseRate = newResponseRate;
    taps = 0;
    // process tests this pointer, so old spectra are not used with the new response.
    fft.reset();
}

void ConvolutionEngine::prepare (double sampleRate, int maximumBlockSize)
{
    // A rate that is no rate leaves the response as it is rather than resampling it to nothing.
    const bool rates = sampleRate > 0.0 && responseRate > 0.0 && std::isfinite (sampleRate) && std::isfinite (responseRate);
    const auto resampled = rates ? resampledResponse (response, responseRate, sampleRate) : response;
    taps = resampled.getNumSamples();
    partition = partitionFor (taps, maximumBlockSize);
    if (fft == nullptr || fft->size() != partition)
        fft = std::make_unique<nam::fft::RealFft> (partition);
    bins = fft->bins();
    // Rounded up: 1000 taps at 256 give four partitions, the last holding 232 taps and zeros.
    partitions = (taps + partition - 1) / partition;

    // A spectrum is one row, its real parts in the first `bins` floats and its imaginary parts in
    // the rest.
    const auto row = static_cast<size_t> (2 * bins);
    const auto ring = static_cast<size_t> (partitions) * row;
    scratch.assign (static_cast<size_t> (4 * partition), 0.0f);
    sum.assign (row, 0.0f);

    // The response's partitions, each zero-padded to 2P, with the transforms' scale 1 / (8P) folded in.
    std::vector<float> padded (static_cast<size_t> (2 * partition));
    const auto scale = 1.0 / (8.0 * partition);
    responseSpectra.assign (static_cast<size_t> (resampled.getNumChannels()), std::vector<float> (ring, 0.0f));
    for (int c = 0; c < resampled.getNumChannels(); ++c)
    {
        const float* h = resampled.getReadPointer (c);
        for (int j = 0; j < partitions; ++j)
        {
            // The zero second half keeps the circular product of 2P points free of wrap-around in
            // its last P outputs, the ones that are used.
            std::fill (padded.begin(), padded.end(), 0.0f);
            const int start = j * partition;
            const int length = std::min (partition, taps - start);
            for (int m = 0; m < length; ++m)
                padded[static_cast<size_t> (m)] = static_cast<float> (scale * h[start + m]);
            float* H = spectrum (responseSpectra[static_cast<size_t> (c)], j);
            fft->forward (padded.data(), H, H + bins, scratch.data());
        }
    }

    for (auto& channel : state)
    {
        channel.frame.assign (static_cast<size_t> (2 * partition), 0.0f);
        channel.spectra.assign (ring, 0.0f);
        channel.olderSum.assign (row, 0.0f);
        channel.output.assign (static_cast<size_t> (partition), 0.0f);
    }
    reset();
}

void ConvolutionEngine::reset() noexcept
{
    // The output buffer needs no clearing, since it is rewritten before it is read. Position 0
    // also makes the next call compute the older sum afresh.
    for (auto& channel : state)
    {
        std::fill (channel.frame.begin(), channel.frame.end(), 0.0f);
        std::fill (channel.spectra.begin(), channel.spectra.end(), 0.0f);
        std::fill (channel.olderSum.begin(), channel.olderSum.end(), 0.0f);
        channel.position = 0;
        channel.slot = 0;
    }
}

void ConvolutionEngine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (fft == nullptr || numSamples <= 0 || numChannels <= 0)
        return;

    const int convolved = std::min (numChannels, 2);
    for (int c = 0; c < convolved; ++c)
    {
        // Clamping the index gives both channels the single spectrum set of a mono response.
        const auto& spectra = responseSpectra[static_cast<size_t> (std::min (c, static_cast<int> (responseSpectra.size()) - 1))];
        processChannel (state[static_cast<size_t> (c)], spectra, channels[c], numSamples);
    }
    // This has to follow the loop above, so that the extra channels get channel 0's convolved
    // output and not its input.
    for (int c = convolved; c < numChannels; ++c)
        copy (channels[c], channels[0], numSamples);
}

void ConvolutionEngine::sumOlderPartitions (Channel& channel, const std::vector<float>& H) noexcept
{
    float* re = channel.olderSum.data();
    float* im = re + bins;
    std::fill (channel.olderSum.begin(), channel.olderSum.end(), 0.0f);
    // Walks back from the newest finished partition, pairing input j partitions old with response
    // partition j. With four partitions and slot 1, j = 1, 2, 3 read slots 0, 3, 2.
    int slot = channel.slot;
    for (int j = 1; j < partitions; ++j)
    {
        slot = slot == 0 ? partitions - 1 : slot - 1;
        const float* h = spectrum (H, j);
        const float* x = spectrum (channel.spectra, slot);
        fft->multiplyAdd (h, h + bins, x, x + bins, re, im);
    }
}

void ConvolutionEngine::processChannel (Channel& channel, const std::vector<float>& H, float* samples,
                                        int numSamples) noexcept
{
    const int P = partition;
    float* frame = channel.frame.data();
    for (int done = 0; done < numSamples;)
    {
        // Runs stop at the partition's end: with P = 256 and position 200, 100 samples are taken
        // as 56 and then 44.
        const int length = std::min (numSamples - done, P - channel.position);
        if (channel.position == 0)
            sumOlderPartitions (channel, H);

        // The part of the frame not yet filled is still zero. Later input cannot affect earlier
        // output, so the samples of this run are already exact.
        copy (frame + P + channel.position, samples + done, length);
        float* X = spectrum (channel.spectra, channel.slot);
        fft->forward (frame, X, X + bins, scratch.data());

        // A whole partition in one call needs the older partitions' sum only once: add to it in place.
        float* total = channel.olderSum.data();
        if (length < P)
        {
            // Later calls in this partition need the older sum again, so the product is added to a
            // copy.
            copy (sum.data(), total, 2 * bins);
            total = sum.data();
        }
        const float* h = spectrum (H, 0);
        fft->multiplyAdd (h, h + bins, X, X + bins, total, total + bins);
        fft->inverseSecondHalf (total, total + bins, channel.output.data(), scratch.data());
        // Outputs before the position were delivered by earlier calls; only this run's samples are
        // taken.
        copy (samples + done, channel.output.data() + channel.position, length);

        done += length;
        channel.position += length;
        if (channel.position == P)
        {
            // The full partition becomes the history half of the next frame, and the cleared half
            // gives the next partial transforms their zeros. The slot then moves on to the oldest
            // spectrum, which is overwritten.
            copy (frame, frame + P, P);
            std::fill (frame + P, frame + 2 * P, 0.0f);
            channel.position = 0;
            channel.slot = channel.slot + 1 == partitions ? 0 : channel.slot + 1;
        }
    }
}
} // namespace zalmor::dsp
