#include "dsp/PedalBase.h"

#include "dsp/Oversampler.h"
#include "dsp/PedalKernels.h"
#include "dsp/Smoothing.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>


namespace zalmor::dsp
{
namespace
{
// x * 0 is 0 for every finite x and NaN otherwise, so one sum tells whether the block is clean; in any order
// (four partial sums at a time here), as a NaN stays a NaN through every addition.
bool isFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    typedef float V4 __attribute__ ((vector_size (16)));
    V4 probes {};
    float probe = 0.0f;
    const size_t n = block.getNumSamples();
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* data = block.getChannelPointer (ch);
        size_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            V4 v;
            std::memcpy (&v, data + i, sizeof v);
            probes += v * 0.0f;
        }
        for (; i < n; ++i)
            probe += data[i] * 0.0f;
    }
    probe += (probes[0] + probes[1]) + (probes[2] + probes[3]);
    return probe == 0.0f;
}

// Every sample's bits zero (+0), stopping at the first that is not.
bool allPositiveZero (float* const* data, int numChannels, int n) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < n; ++i)
            if (std::bit_cast<std::uint32_t> (data[ch][i]) != 0)
                return false;
    return true;
}

bool atRest (const Biquad (&sections)[2], int numChannels) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (std::bit_cast<std::uint32_t> (sections[ch].s1) != 0 || std::bit_cast<std::uint32_t> (sections[ch].s2) != 0)
            return false;
    return true;
}

// The filters' recurrences with the channels in the lanes of one vector, each lane with the one-channel
// arithmetic and the flush on a predicted branch: f (std::integral_constant<int, C>) for C of 1 or 2.
template <typename F>
void runLanes (int numChannels, F&& f)
{
    if (numChannels > 1)
        f (std::integral_constant<int, 2> {});
    else
        f (std::integral_constant<int, 1> {});
}

} // namespace

void PedalBase::prepare (double newSampleRate, int newMaxBlockSize, int order)
{
    sampleRate = newSampleRate;
    maxBlockSize = std::max (1, newMaxBlockSize);
    oversamplingFactor = 1 << order;
    const double fsOs = static_cast<double> (oversamplingFactor) * sampleRate;

    for (auto& section : inputHighPass)
    {
        makeHighPassBiquad (section, static_cast<float> (sampleRate),
                            static_cast<float> (std::min (0.49 * sampleRate, 15.0)), 0.707f);
        section.reset();
    }
    for (auto& blocker : dcBlockers)
    {
        blocker.setPole (static_cast<float> (fsOs));
        blocker.reset();
    }

    createOversampler (oversampler, 2, maxBlockSize, order);
    halfBand.prepare (order, maxBlockSize);

    mixCoef = levelCoef = static_cast<float> (std::exp (-66.666664 / fsOs));
    fadeCoef = static_cast<float> (std::exp (-125.0 / sampleRate));

    dryBuffer.setSize (2, maxBlockSize);
    oversampledDryBuffer.setSize (2, maxBlockSize * oversamplingFactor + 8);
}

void PedalBase::reset()
{
    ++resetGeneration;
    for (auto& section : inputHighPass)
        section.reset();
    for (auto& blocker : dcBlockers)
        blocker.reset();
    if (oversampler != nullptr)
        oversampler->reset();
    halfBand.reset();
    mixCurrent = 1.0f;
    levelCurrent = 1.0f;
    fadeCurrent = 0.0f;
    oversampledDryBuffer.clear();
}

void PedalBase::startAtTargets() noexcept
{
    mixCurrent = mixTarget;
    levelCurrent = levelTarget;
    fadeCurrent = enabled ? 1.0f : 0.0f;
}

void PedalBase::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int c = std::min (buffer.getNumChannels(), 2);
    if (n < 1 || c < 1)
        return;
    if (! enabled && fadeCurrent <= 1.0e-5f)
        return;
    // Not prepared yet: nothing to run the circuit with, so the audio passes as it is.
    if (oversampler == nullptr)
        return;

    // The buffers and the oversampler hold one prepared block; a longer buffer is taken in pieces so it
    // can never run past them.
    const bool inputCleared = buffer.hasBeenCleared();
    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), static_cast<size_t> (c),
                                        static_cast<size_t> (n));
    for (int start = 0; start < n; start += maxBlockSize)
    {
        const int length = std::min (maxBlockSize, n - start);
        auto piece = whole.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (length));
        processPiece (piece, inputCleared);
        if (! isFinite (piece))
        {
            // A NaN or infinity (from the input or an overflow) would stay in every filter and
            // oversampler state for good: drop this piece and start the circuit afresh, fading in again.
            piece.clear();
            reset();
        }
        if (! enabled && fadeCurrent <= 1.0e-5f)
            break;
    }
}

void PedalBase::processPiece (juce::dsp::AudioBlock<float> piece, bool inputCleared)
{
    const int n = static_cast<int> (piece.getNumSamples());
    const int c = static_cast<int> (piece.getNumChannels());
    const float fadeTarget = enabled ? 1.0f : 0.0f;
    const bool fullyOn = enabled && fadeCurrent == 1.0f;

    if (! fullyOn)
    {
        for (int ch = 0; ch < c; ++ch)
        {
            if (inputCleared)
                dryBuffer.clear (ch, 0, n);
            else
                dryBuffer.copyFrom (ch, 0, piece.getChannelPointer (static_cast<size_t> (ch)), n);
        }
    }

    // The input high-pass runs in the way up's loop, on each host sample before the first stage, so its
    // recurrence overlaps the cascade's. At rest on digital silence (states and input all +0) it gives +0 and
    // keeps its states at +0, so it is left out: the same samples, without the flush's slow path on every
    // sample.
    float* pieceIn[2] = { piece.getChannelPointer (0), c > 1 ? piece.getChannelPointer (1) : nullptr };
    const bool highPassRests = atRest (inputHighPass, c) && allPositiveZero (pieceIn, c, n);
    halfBand.up (pieceIn, c, n, highPassRests ? nullptr : inputHighPass);
    const int nOs = n * oversamplingFactor;
    float* upsampledChannels[2] = { halfBand.channel (0), halfBand.channel (1) };
    juce::dsp::AudioBlock<float> upsampled (upsampledChannels, static_cast<size_t> (c), static_cast<size_t> (nOs));

    const bool mixBypass = mixTarget == 1.0f && mixCurrent == 1.0f;
    if (! mixBypass)
        for (int ch = 0; ch < c; ++ch)
            oversampledDryBuffer.copyFrom (ch, 0, upsampled.getChannelPointer (static_cast<size_t> (ch)), nOs);

    const bool settled = levelCurrent == levelTarget && mixCurrent == mixTarget;
    outputStageOpen = settled;
    outputStageApplied = false;
    processOversampled (upsampled, nOs, c);
    outputStageOpen = false;

    float* wet[2] = { upsampled.getChannelPointer (0), c > 1 ? upsampled.getChannelPointer (1) : nullptr };
    const float* dry[2] = { oversampledDryBuffer.getReadPointer (0), oversampledDryBuffer.getReadPointer (1) };
    auto finish = HalfBandOversampler::Finish::none;
    if (settled)
    {
        // Level and mix settled (their steps would change nothing): the DC blockers' recurrences first (unless
        // the circuit ran them in its last loop), both channels in one loop so they overlap, on local copies
        // of the blockers, so their states stay in registers rather than going through memory on every sample.
        const float level = levelCurrent;
        if (! outputStageApplied)
            runLanes (c, [&] (auto lanes)
            {
                constexpr int C = decltype (lanes)::value;
                pedalkernels::DcRun<C> blockers (dcBlockers);
                pedalkernels::Lanes<C>::map (wet, nOs, [&] (auto v) { return level * blockers.process (v); });
                blockers.storeTo (dcBlockers);
            });
        // The limiter and the blend then run inside the way down, on the values it loads anyway.
        finish = mixBypass ? HalfBandOversampler::Finish::softLimit : HalfBandOversampler::Finish::softLimitAndBlend;
    }
    else
        for (int i = 0; i < nOs; ++i)
        {
            smoothingStep (levelCurrent, levelTarget, levelCoef);
            smoothingStep (mixCurrent, mixTarget, mixCoef);
            for (int ch = 0; ch < c; ++ch)
            {
                const float v = dcBlockers[ch].process (wet[ch][i]);
                const float u = levelCurrent * v;
                const float u2 = u * u;
                const float s = u / std::sqrt (std::sqrt (u2 * u2 + 1.0f));
                wet[ch][i] = mixBypass ? s : mixCurrent * s + (1.0f - mixCurrent) * dry[ch][i];
            }
        }

    float* pieceOut[2] = { piece.getChannelPointer (0), c > 1 ? piece.getChannelPointer (1) : nullptr };
    halfBand.down (pieceOut, c, n, finish, dry, mixCurrent);

    if (! fullyOn)
    {
        float* out[2] = { piece.getChannelPointer (0), c > 1 ? piece.getChannelPointer (1) : nullptr };
        const float* dryIn[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };
        for (int i = 0; i < n; ++i)
        {
            smoothingStep (fadeCurrent, fadeTarget, fadeCoef);
            for (int ch = 0; ch < c; ++ch)
                out[ch][i] = (1.0f - fadeCurrent) * dryIn[ch][i] + fadeCurrent * out[ch][i];
        }
    }
}
} // namespace zalmor::dsp
