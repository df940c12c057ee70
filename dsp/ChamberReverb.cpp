#include "dsp/ChamberReverb.h"

#include "dsp/Smoothing.h"
#include "dsp/Snap.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{

namespace
{
constexpr double kTwoPi = 6.283185307179586;

struct TypeScales
{
    float sizeScale, decayScale, preDelayMs, dampRatio;
};

constexpr TypeScales kTypes[4] = {
    { 0.45f, 0.45f, 0.5f, 5.0f },  // Room
    { 0.75f, 0.85f, 0.5f, 12.0f }, // Plate
    { 1.0f, 1.0f, 10.0f, 7.7f },   // Hall
    { 0.35f, 0.6f, 0.5f, 4.0f },   // Spring
};

constexpr float kLineBaseMs[8] = { 31.7f, 37.9f, 43.3f, 50.9f, 59.3f, 67.1f, 79.7f, 97.3f };
constexpr float kLineSign[8] = { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };
constexpr float kLeftTap[8] = { 0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f };
constexpr float kRightTap[8] = { 0.0f, 0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f };
constexpr float kDiffuserBaseMs[4] = { 4.71f, 6.37f, 9.13f, 12.71f };
constexpr float kDiffusion = 0.62f;
constexpr float kStereoCross = 0.127f;
constexpr float kDefaultWetGain = 0.353f;
constexpr int kReadAhead = 64; // samples of line output read ahead of the network
} // namespace

void ChamberReverb::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    maxBlockSize = std::max (1, newMaxBlockSize);
    const double fs = sampleRate;
    const float fsf = static_cast<float> (fs);

    for (int i = 0; i < numLines; ++i)
    {
        lineCapacity[i] = 8 + static_cast<int> (std::floor (0.25 * fs));
        lines[i].assign (static_cast<size_t> (lineCapacity[i]), 0.0f);
        lineWrite[i] = 0;
        lineDampState[i] = 0.0f;
    }
    for (int i = 0; i < numDiffusers; ++i)
    {
        diffuserCapacity[i] = 4 + static_cast<int> (std::floor (0.03 * fs));
        diffusers[i].assign (static_cast<size_t> (diffuserCapacity[i]), 0.0f);
        diffuserWrite[i] = 0;
    }
    preDelayLine.assign (static_cast<size_t> (static_cast<int> (0.12 * fs) + 4), 0.0f);
    preDelayWrite = 0;

    makeHighPassBiquad (inputHighPass, fsf, 100.0f, 0.7071f);
    for (int c = 0; c < 2; ++c)
    {
        outputDcBlock[c].setPole (fsf);
        outputDcBlock[c].reset();
        outputSmoothing[c].sampleRate = fsf;
        outputSmoothing[c].state = 0.0f;
        outputSmoothing[c].setCutoff (3200.0f);
    }
    makeHighPassBiquad (shimmerHighPass, fsf, 180.0f, 0.7071f);
    makeLowPassBiquad (shimmerLowPass, fsf, 9000.0f, 0.7071f);

    shimmerWork.assign (static_cast<size_t> (maxBlockSize), 0.0f);
    shimmerFifoCapacity = 4 * maxBlockSize + static_cast<int> (std::floor (0.6 * fs)) + 16;
    shimmerFifo.assign (static_cast<size_t> (shimmerFifoCapacity), 0.0f);

    shimmer.setSemitones (12);
    shimmer.prepare (fs, maxBlockSize, 1);

    blendCoef = smoothingCoefficient (0.015, fs);
    widthCoef = smoothingCoefficient (0.02, fs);
    shimmerCoef = smoothingCoefficient (0.03, fs);
    fadeCoef = smoothingCoefficient (0.008, fs);

    cachedTone = -1.0f;
    setType (1); // Plate, with its delays, wet gain and decay
    setTone (0.5f);
    reset();
}

void ChamberReverb::setType (int newType)
{
    type = std::clamp (newType, 0, 3);
    const auto& t = kTypes[type];
    sizeScale = t.sizeScale;
    decayScale = t.decayScale;
    preDelayMs = t.preDelayMs;
    dampRatio = t.dampRatio;

    const double fs = sampleRate;
    for (int i = 0; i < numLines; ++i)
    {
        int d = static_cast<int> (fs * static_cast<double> (kLineBaseMs[i] / 1000.0f) * static_cast<double> (sizeScale));
        if (d < 8)
            d = 8;
        else
            d = std::min (d, lineCapacity[i] - static_cast<int> (0.001 * fs) - 8);
        lineDelay[i] = d;
    }
    const double diffuserScale = 0.6 + 0.4 * static_cast<double> (sizeScale);
    for (int i = 0; i < numDiffusers; ++i)
    {
        int d = static_cast<int> (fs * static_cast<double> (kDiffuserBaseMs[i] / 1000.0f) * diffuserScale);
        if (d < 1)
            d = 1;
        else
            d = std::min (d, diffuserCapacity[i] - 2);
        diffuserDelay[i] = d;
    }

    wetGain = kDefaultWetGain;
    updateDecay();
}

void ChamberReverb::updateDecay()
{
    const double fs = sampleRate;
    const double t60 = std::max (static_cast<double> (decaySeconds) * (shimmerTarget > 0.5f ? 1.45 : 1.0), 0.05);
    const double damp = std::max (static_cast<double> (dampRatio), 0.1);
    const double highDecay = t60 / (t60 / damp + 1.0);
    const double g = 1.0 / highDecay - 1.0 / t60;
    const double w = kTwoPi * std::min (0.4 * fs, 8000.0) / fs;
    const double cosW = std::cos (w);

    for (int i = 0; i < numLines; ++i)
    {
        const double d = lineDelay[i];
        lineGain[i] = static_cast<float> (std::pow (10.0, -3.0 * d / (t60 * fs)));
        // The one-pole whose squared gain at w gives the extra high-frequency attenuation of one pass.
        const double q = std::pow (10.0, -6.0 * d * g / fs);
        const double m = 1.0 - q;
        double a = 0.0;
        if (m > 1.0e-9)
        {
            const double u = 1.0 - q * cosW;
            a = (u - std::sqrt (std::max (u * u - m * m, 0.0))) / m;
            a = std::clamp (a, 0.0, 0.99);
        }
        lineDamp[i] = static_cast<float> (a);
    }
}

void ChamberReverb::setTone (float tone)
{
    if (std::abs (tone - cachedTone) < 1.0e-4f)
        return;
    cachedTone = tone;
    const float fs = static_cast<float> (sampleRate);
    const float f = std::max (std::min (1000.0f + 9000.0f * tone, 0.45f * fs), 10.0f);
    for (auto& lp : toneLowPass)
        makeLowPassBiquad (lp, fs, f, 0.7071f);
}

void ChamberReverb::reset()
{
    for (int i = 0; i < numLines; ++i)
    {
        std::fill (lines[i].begin(), lines[i].end(), 0.0f);
        lineWrite[i] = 0;
        lineDampState[i] = 0.0f;
    }
    for (int i = 0; i < numDiffusers; ++i)
    {
        std::fill (diffusers[i].begin(), diffusers[i].end(), 0.0f);
        diffuserWrite[i] = 0;
    }
    std::fill (preDelayLine.begin(), preDelayLine.end(), 0.0f);
    preDelayWrite = 0;

    inputHighPass.reset();
    for (int c = 0; c < 2; ++c)
    {
        toneLowPass[c].reset();
        outputSmoothing[c].state = 0.0f;
        outputDcBlock[c].reset();
    }
    shimmerHighPass.reset();
    shimmerLowPass.reset();

    resetShimmerPath();
    startAtTargets();
    lfoPhase = 0.0;
}

void ChamberReverb::startAtTargets() noexcept
{
    shimmerCurrent = shimmerTarget;
    blendCurrent = blendTarget;
    fadeCurrent = enabled ? 1.0f : 0.0f;
    widthInitialised = false;
}

void ChamberReverb::resetShimmerPath()
{
    std::fill (shimmerFifo.begin(), shimmerFifo.end(), 0.0f);
    int fill = 0;
    int write = 0;
    if (shimmerFifoCapacity > 0)
    {
        const double fs = sampleRate;
        const int b = maxBlockSize;
        const int compensation =
            shimmer.isPrepared() ? shimmer.getLatencySamples() - static_cast<int> (std::lround (fs * 0.005833)) : 0;
        const int f = static_cast<int> (shimmerDelaySeconds * fs) + b - compensation;
        fill = f >= b ? std::min (f, shimmerFifoCapacity - 2 * b) : b;
        write = fill % shimmerFifoCapacity;
    }
    // The queue starts primed with silence: that sets the delay of the shimmer return.
    shimmerFifoRead = 0;
    shimmerFifoWrite = write;
    shimmerFifoFill = fill;

    shimmer.reset();
    shimmerHighPass.reset();
    shimmerLowPass.reset();
}

// The position is computed in double and the integer index wrapped as well: in float, a position just below
// the capacity can round to exactly the capacity and read one past the end of the line.
float ChamberReverb::readLine (int line, int writePosition, float modulation) const
{
    const int capacity = lineCapacity[line];
    const auto& l = lines[line];
    double p = static_cast<double> (writePosition) - (static_cast<double> (lineDelay[line]) + modulation);
    while (p < 0.0)
        p += capacity;
    int k = static_cast<int> (p);
    const double frac = p - k;
    while (k >= capacity)
        k -= capacity;
    const int next = k + 1 < capacity ? k + 1 : 0;
    return l[static_cast<size_t> (k)] + (l[static_cast<size_t> (next)] - l[static_cast<size_t> (k)]) * static_cast<float> (frac);
}

void ChamberReverb::process (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    if (numSamples < 1 || numChannels < 1 || preDelayLine.empty())
        return;

    const float fadeTarget = enabled ? 1.0f : 0.0f;
    if (! enabled && fadeCurrent <= 1.0e-5f)
    {
        // The path is cleared once and then counts as stopped: clearing it again on every idle block would
        // wipe the queue and the voice's rings (most of a megabyte at high rates) for nothing, since a
        // stopped path is cleared again when it starts.
        if (shimmerPathActive)
        {
            resetShimmerPath();
            shimmerPathActive = false;
        }
        return;
    }

    const double fs = sampleRate;
    const int preDelayLength = static_cast<int> (preDelayLine.size());
    int preDelay = static_cast<int> (preDelayMs * fs * 0.001);
    preDelay = preDelay < 1 ? 1 : std::min (preDelay, preDelayLength - 2);
    const double lfoStep = kTwoPi * 0.7 / fs;
    const float depth = static_cast<float> (0.0006 * fs);

    if (shimmerTarget <= 0.5f && shimmerCurrent <= 1.0e-4f)
    {
        if (shimmerPathActive)
        {
            resetShimmerPath();
            shimmerPathActive = false;
        }
    }
    else if (! shimmerPathActive)
    {
        resetShimmerPath();
        shimmerPathActive = true;
    }

    float* left = buffer.getWritePointer (0);
    float* right = numChannels == 2 ? buffer.getWritePointer (1) : nullptr;

    // The lines are read a run of samples ahead of the network: within a run no read (the modulated ones
    // reach depth + 1 samples closer) can reach a sample the run writes, so every read gives what it gives
    // sample by sample. A line without modulation reads whole samples; its lines never hold -0 (every write
    // is flushed), so that is the interpolation's value with a zero fraction.
    int shortestDelay = lineDelay[0];
    for (int l = 1; l < numLines; ++l)
        shortestDelay = std::min (shortestDelay, lineDelay[l]);
    const int runLength = std::clamp (shortestDelay - static_cast<int> (std::ceil (depth)) - 2, 1, kReadAhead);

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int n = std::min (maxBlockSize, numSamples - start);
        for (int run = 0; run < n; run += runLength)
        {
            const int m = std::min (runLength, n - run);
            float reads[kReadAhead][numLines];
            for (int l = 0; l < numLines; ++l)
            {
                if (l == 1 || l == 5)
                    continue;
                const float* data = lines[l].data();
                const int capacity = lineCapacity[l];
                int r = lineWrite[l] - lineDelay[l];
                while (r < 0)
                    r += capacity;
                for (int j = 0; j < m; ++j)
                {
                    reads[j][l] = data[static_cast<size_t> (r)];
                    if (++r >= capacity)
                        r = 0;
                }
            }
            {
                int w1 = lineWrite[1], w5 = lineWrite[5];
                for (int j = 0; j < m; ++j)
                {
                    lfoPhase += lfoStep;
                    if (lfoPhase > kTwoPi)
                        lfoPhase -= kTwoPi;
                    reads[j][1] = readLine (1, w1, depth * static_cast<float> (std::sin (lfoPhase)));
                    reads[j][5] = readLine (5, w5, depth * static_cast<float> (std::sin (1.37 * lfoPhase + 1.0)));
                    if (++w1 >= lineCapacity[1])
                        w1 = 0;
                    if (++w5 >= lineCapacity[5])
                        w5 = 0;
                }
            }

            for (int j = 0; j < m; ++j)
            {
                const int i = start + run + j;
                smoothingStep (blendCurrent, blendTarget, blendCoef);
                smoothingStep (fadeCurrent, fadeTarget, fadeCoef);
                smoothingStep (widthCurrent, numChannels == 2 ? widthTarget : 0.0f, widthCoef);
                smoothingStep (shimmerCurrent, shimmerTarget, shimmerCoef);

                const float dryL = left[i];
                const float dryR = right != nullptr ? right[i] : dryL;
                const float x = snapToZero (inputHighPass.process ((dryL + dryR) * 0.5f));

                int readIndex = preDelayWrite - preDelay;
                if (readIndex < 0)
                    readIndex += preDelayLength;
                float y = preDelayLine[static_cast<size_t> (readIndex)];
                preDelayLine[static_cast<size_t> (preDelayWrite)] = x;
                if (++preDelayWrite >= preDelayLength)
                    preDelayWrite = 0;

                if (shimmerPathActive)
                {
                    float v = 0.0f;
                    if (shimmerFifoFill > 0)
                    {
                        v = shimmerFifo[static_cast<size_t> (shimmerFifoRead)];
                        if (++shimmerFifoRead >= shimmerFifoCapacity)
                            shimmerFifoRead = 0;
                        --shimmerFifoFill;
                    }
                    y += v * shimmerFeedback * shimmerCurrent;
                }

                float u = y;
                for (int d = 0; d < numDiffusers; ++d)
                {
                    auto& buf = diffusers[d];
                    const int capacity = diffuserCapacity[d];
                    int r = diffuserWrite[d] - diffuserDelay[d];
                    if (r < 0)
                        r += capacity;
                    const float o = buf[static_cast<size_t> (r)];
                    const float s = snapToZero (u + kDiffusion * o);
                    buf[static_cast<size_t> (diffuserWrite[d])] = s;
                    if (++diffuserWrite[d] >= capacity)
                        diffuserWrite[d] = 0;
                    u = o - kDiffusion * s;
                }

                const float* r = reads[j];
                float sum = 0.0f;
                for (int l = 0; l < numLines; ++l)
                    sum += r[l];
                const float mean = 0.25f * sum;

                float wl = 0.0f, wr = 0.0f;
                for (int l = 0; l < numLines; ++l)
                {
                    // Householder feedback (I - 2/8 J) with per-line decay and damping.
                    const float f = lineGain[l] * (r[l] - mean);
                    float& z = lineDampState[l];
                    z = snapToZero (f + (z - f) * lineDamp[l]);
                    lines[l][static_cast<size_t> (lineWrite[l])] = snapToZero (u * kLineSign[l] + z);
                    if (++lineWrite[l] >= lineCapacity[l])
                        lineWrite[l] = 0;
                    wl += kLeftTap[l] * r[l];
                    wr += kRightTap[l] * r[l];
                }

                if (shimmerPathActive)
                    shimmerWork[static_cast<size_t> (run + j)] = (wl + wr) * 0.5f;

                float wet[2] = { wl + kStereoCross * wr, wr + kStereoCross * wl };
                for (int c = 0; c < 2; ++c)
                {
                    float v = toneLowPass[c].process (wet[c]);
                    v = outputSmoothing[c].processLowPass (v);
                    v = outputDcBlock[c].process (v);
                    wet[c] = v * wetGain;
                }

                const float mid = (wet[0] + wet[1]) * 0.5f;
                wet[0] = mid + (wet[0] - mid) * widthCurrent;
                wet[1] = mid + (wet[1] - mid) * widthCurrent;

                left[i] = (blendCurrent * wet[0] + dryL) * fadeCurrent + (1.0f - fadeCurrent) * dryL;
                if (right != nullptr)
                    right[i] = (blendCurrent * wet[1] + dryR) * fadeCurrent + (1.0f - fadeCurrent) * dryR;
            }
        }

        if (shimmerPathActive)
            finishShimmerBlock (n);
    }
}

void ChamberReverb::finishShimmerBlock (int numSamples)
{
    float* work = shimmerWork.data();
    for (int j = 0; j < numSamples; ++j)
        work[j] = shimmerLowPass.process (shimmerHighPass.process (work[j]));

    if (shimmer.isPrepared())
        shimmer.processMono (work, numSamples);
    else
        std::fill (work, work + numSamples, 0.0f);

    // A full queue drops what does not fit; the network then simply hears less shimmer.
    for (int j = 0; j < numSamples && shimmerFifoFill < shimmerFifoCapacity; ++j)
    {
        shimmerFifo[static_cast<size_t> (shimmerFifoWrite)] = snapToZero (std::tanh (work[j]));
        if (++shimmerFifoWrite >= shimmerFifoCapacity)
            shimmerFifoWrite = 0;
        ++shimmerFifoFill;
    }
}

} // namespace zalmor::dsp
