#include "dsp/ChamberReverb.h"

#include "dsp/Quad.h"
#include "dsp/Smoothing.h"
#include "dsp/Snap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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
static_assert (kLeftTap[1] == 0.0f && kLeftTap[4] == 0.0f && kLeftTap[7] == 0.0f && kRightTap[0] == 0.0f
                   && kRightTap[3] == 0.0f && kRightTap[6] == 0.0f,
               "the network's tap sums leave these lines out");
constexpr float kDiffuserBaseMs[4] = { 4.71f, 6.37f, 9.13f, 12.71f };
constexpr float kDiffusion = 0.62f;
constexpr float kStereoCross = 0.127f;
constexpr float kDefaultWetGain = 0.353f;
constexpr int kReadAhead = 64; // samples of line output read ahead of the network

// Two lanes of doubles beside the four of floats, each with the scalar code's operations.
typedef double Duo __attribute__ ((vector_size (16)));

// sin of two non-negative phases below a few periods, within a few 1e-16 of the library's: folded onto
// [-pi/2, pi/2] by the nearest multiple of pi (pi in two parts, so the fold adds no error of its own) and a
// Taylor series whose first dropped term stays below 1e-18 there. Rounded to float it gives the library's
// float but for values within that distance of a rounding midpoint.
inline Duo sineOf (Duo x) noexcept
{
    constexpr double invPi = 0.31830988618379067154;
    constexpr double piHigh = 0x1.921fb54p+1;        // pi's first 33 bits: k * piHigh is exact
    constexpr double piLow = 0x1.10b4611a62633p-29; // the rest
    const std::int64_t k0 = static_cast<std::int64_t> (x[0] * invPi + 0.5);
    const std::int64_t k1 = static_cast<std::int64_t> (x[1] * invPi + 0.5);
    const Duo k { static_cast<double> (k0), static_cast<double> (k1) };
    const Duo r = (x - k * piHigh) - k * piLow;
    const Duo r2 = r * r;
    Duo p = Duo { 1.0, 1.0 } * (1.0 / 51090942171709440000.0);
    p = p * r2 - 1.0 / 121645100408832000.0;
    p = p * r2 + 1.0 / 355687428096000.0;
    p = p * r2 - 1.0 / 1307674368000.0;
    p = p * r2 + 1.0 / 6227020800.0;
    p = p * r2 - 1.0 / 39916800.0;
    p = p * r2 + 1.0 / 362880.0;
    p = p * r2 - 1.0 / 5040.0;
    p = p * r2 + 1.0 / 120.0;
    p = p * r2 - 1.0 / 6.0;
    const Duo s = r + r * r2 * p;
    return Duo { (k0 & 1) != 0 ? -s[0] : s[0], (k1 & 1) != 0 ? -s[1] : s[1] };
}
} // namespace

namespace chamber_kernels
{
void tanhBaseline (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = std::tanh (x[i]);
}

#if ! defined(ZALMOR_HAVE_AVX2_CHAMBER)
void tanhAvx2 (float* x, int n) noexcept { tanhBaseline (x, n); }
#endif

bool hasAvx2Tanh() noexcept
{
#if defined(ZALMOR_HAVE_AVX2_CHAMBER)
    static const bool usable = __builtin_cpu_supports ("avx2");
    return usable;
#else
    return false;
#endif
}

void (*tanhForm() noexcept) (float*, int) noexcept
{
    const char* forced = std::getenv ("ZALMOR_BASELINE_KERNELS");
    const bool baseline = forced != nullptr && forced[0] == '1';
    return ! baseline && hasAvx2Tanh() ? tanhAvx2 : tanhBaseline;
}
} // namespace chamber_kernels

void ChamberReverb::prepare (double newSampleRate, int newMaxBlockSize)
{
    saturate = chamber_kernels::tanhForm();
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    maxBlockSize = std::max (1, newMaxBlockSize);
    const double fs = sampleRate;
    const float fsf = static_cast<float> (fs);

    lineCapacity = 8 + static_cast<int> (std::floor (0.25 * fs));
    lineFrames.assign (static_cast<size_t> (lineCapacity) * numLines, 0.0f);
    lineWrite = 0;
    for (int i = 0; i < numLines; ++i)
        lineDampState[i] = 0.0f;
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
            d = std::min (d, lineCapacity - static_cast<int> (0.001 * fs) - 8);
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
    std::fill (lineFrames.begin(), lineFrames.end(), 0.0f);
    lineWrite = 0;
    for (int i = 0; i < numLines; ++i)
        lineDampState[i] = 0.0f;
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
    const int capacity = lineCapacity;
    const float* l = lineFrames.data() + line;
    double p = static_cast<double> (writePosition) - (static_cast<double> (lineDelay[line]) + modulation);
    while (p < 0.0)
        p += capacity;
    int k = static_cast<int> (p);
    const double frac = p - k;
    while (k >= capacity)
        k -= capacity;
    const int next = k + 1 < capacity ? k + 1 : 0;
    const float a = l[static_cast<size_t> (k) * numLines];
    const float b = l[static_cast<size_t> (next) * numLines];
    return a + (b - a) * static_cast<float> (frac);
}

// A line without modulation reads whole samples; its lines never hold -0 (every write is flushed), so that is
// the interpolation's value with a zero fraction.
void ChamberReverb::readLines (float (*reads)[numLines], int m, double lfoStep, float depth)
{
    const float* frames = lineFrames.data();
    const int capacity = lineCapacity;
    for (int l = 0; l < numLines; ++l)
    {
        if (l == 1 || l == 5)
            continue;
        int r = lineWrite - lineDelay[l];
        while (r < 0)
            r += capacity;
        // Up to the end of the line, then on from its start.
        const int before = std::min (m, capacity - r);
        const float* from = frames + static_cast<size_t> (r) * numLines + static_cast<size_t> (l);
        for (int j = 0; j < before; ++j)
            reads[j][l] = from[static_cast<size_t> (j) * numLines];
        for (int j = before; j < m; ++j)
            reads[j][l] = frames[static_cast<size_t> (j - before) * numLines + static_cast<size_t> (l)];
    }

    constexpr double fullTurn = kTwoPi;
    int w = lineWrite;
    for (int j = 0; j < m; ++j)
    {
        lfoPhase += lfoStep;
        if (lfoPhase > fullTurn)
            lfoPhase -= fullTurn;
        const Duo s = sineOf (Duo { lfoPhase, 1.37 * lfoPhase + 1.0 });
        reads[j][1] = readLine (1, w, depth * static_cast<float> (s[0]));
        reads[j][5] = readLine (5, w, depth * static_cast<float> (s[1]));
        if (++w >= capacity)
            w = 0;
    }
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
    const float widthGoal = numChannels == 2 ? widthTarget : 0.0f;

    // The lines are read a run of samples ahead of the network: within a run no read (the modulated ones
    // reach depth + 1 samples closer) can reach a sample the run writes, so every read gives what it gives
    // sample by sample. Within a run each stage then runs over all of its samples before the next: the
    // input path (whose delays are all its own), the network, the output filters.
    int shortestDelay = lineDelay[0];
    for (int l = 1; l < numLines; ++l)
        shortestDelay = std::min (shortestDelay, lineDelay[l]);
    const int runLength = std::clamp (shortestDelay - static_cast<int> (std::ceil (depth)) - 2, 1, kReadAhead);

    Quad gain[2], damp[2], state[2];
    for (int h = 0; h < 2; ++h)
    {
        gain[h] = loadQuad (lineGain + 4 * h);
        damp[h] = loadQuad (lineDamp + 4 * h);
        state[h] = loadQuad (lineDampState + 4 * h);
    }
    const Quad sign[2] = { Quad { kLineSign[0], kLineSign[1], kLineSign[2], kLineSign[3] },
                           Quad { kLineSign[4], kLineSign[5], kLineSign[6], kLineSign[7] } };

    // The output filters of both channels in lanes 0 and 1.
    Quad toneB0 { toneLowPass[0].b0, toneLowPass[1].b0, 0.0f, 0.0f }, toneB1 { toneLowPass[0].b1, toneLowPass[1].b1, 0.0f, 0.0f },
        toneB2 { toneLowPass[0].b2, toneLowPass[1].b2, 0.0f, 0.0f }, toneA1 { toneLowPass[0].a1, toneLowPass[1].a1, 0.0f, 0.0f },
        toneA2 { toneLowPass[0].a2, toneLowPass[1].a2, 0.0f, 0.0f }, toneS1 { toneLowPass[0].s1, toneLowPass[1].s1, 0.0f, 0.0f },
        toneS2 { toneLowPass[0].s2, toneLowPass[1].s2, 0.0f, 0.0f };
    const Quad smoothCoef { outputSmoothing[0].coef, outputSmoothing[1].coef, 0.0f, 0.0f };
    Quad smoothState { outputSmoothing[0].state, outputSmoothing[1].state, 0.0f, 0.0f };
    const Quad dcPole { outputDcBlock[0].pole, outputDcBlock[1].pole, 0.0f, 0.0f };
    Quad dcX { outputDcBlock[0].x1, outputDcBlock[1].x1, 0.0f, 0.0f }, dcY { outputDcBlock[0].y1, outputDcBlock[1].y1, 0.0f, 0.0f };

    Biquad highPass = inputHighPass;
    float* const frames = lineFrames.data();
    const int capacity = lineCapacity;
    float* const pre = preDelayLine.data();
    const float* const fifo = shimmerFifo.data();
    const float kLeftRight = kStereoCross;

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int n = std::min (maxBlockSize, numSamples - start);
        for (int run = 0; run < n; run += runLength)
        {
            const int m = std::min (runLength, n - run);
            const int first = start + run;
            alignas (16) float reads[kReadAhead][numLines];
            readLines (reads, m, lfoStep, depth);

            // The smoothed values of every sample of the run; settled ones stay where they are.
            float blend[kReadAhead], fade[kReadAhead], width[kReadAhead], shimmerAmount[kReadAhead];
            if (blendCurrent == blendTarget && fadeCurrent == fadeTarget && widthCurrent == widthGoal
                && shimmerCurrent == shimmerTarget)
            {
                std::fill (blend, blend + m, blendCurrent);
                std::fill (fade, fade + m, fadeCurrent);
                std::fill (width, width + m, widthCurrent);
                std::fill (shimmerAmount, shimmerAmount + m, shimmerCurrent);
            }
            else
            {
                for (int j = 0; j < m; ++j)
                {
                    smoothingStep (blendCurrent, blendTarget, blendCoef);
                    smoothingStep (fadeCurrent, fadeTarget, fadeCoef);
                    smoothingStep (widthCurrent, widthGoal, widthCoef);
                    smoothingStep (shimmerCurrent, shimmerTarget, shimmerCoef);
                    blend[j] = blendCurrent;
                    fade[j] = fadeCurrent;
                    width[j] = widthCurrent;
                    shimmerAmount[j] = shimmerCurrent;
                }
            }

            // The input: high-pass, pre-delay and the shimmer return.
            float u[kReadAhead];
            {
                int write = preDelayWrite;
                for (int j = 0; j < m; ++j)
                {
                    const float dryL = left[first + j];
                    const float dryR = right != nullptr ? right[first + j] : dryL;
                    const float x = snapToZero (highPass.process ((dryL + dryR) * 0.5f));
                    int readIndex = write - preDelay;
                    if (readIndex < 0)
                        readIndex += preDelayLength;
                    u[j] = pre[readIndex];
                    pre[write] = x;
                    if (++write >= preDelayLength)
                        write = 0;
                }
                preDelayWrite = write;
            }
            if (shimmerPathActive)
            {
                // In spans up to the queue's wrap or its end; past the end the return adds zeros.
                int read = shimmerFifoRead, fill = shimmerFifoFill;
                const float feedback = shimmerFeedback;
                for (int j = 0; j < m;)
                {
                    if (fill > 0)
                    {
                        const int span = std::min ({ m - j, fill, shimmerFifoCapacity - read });
                        for (int t = 0; t < span; ++t)
                            u[j + t] += fifo[read + t] * feedback * shimmerAmount[j + t];
                        j += span;
                        read += span;
                        if (read >= shimmerFifoCapacity)
                            read = 0;
                        fill -= span;
                    }
                    else
                    {
                        for (; j < m; ++j)
                            u[j] += 0.0f * feedback * shimmerAmount[j];
                    }
                }
                shimmerFifoRead = read;
                shimmerFifoFill = fill;
            }

            // The diffusers one after the other, each over the whole run (each keeps to its own line).
            for (int d = 0; d < numDiffusers; ++d)
            {
                float* buf = diffusers[d].data();
                const int size = diffuserCapacity[d];
                int write = diffuserWrite[d];
                int read = write - diffuserDelay[d];
                if (read < 0)
                    read += size;
                // In spans up to the next wrap of either position.
                for (int j = 0; j < m;)
                {
                    const int span = std::min ({ m - j, size - read, size - write });
                    for (int t = 0; t < span; ++t)
                    {
                        const float o = buf[read + t];
                        const float s = snapToZero (u[j + t] + kDiffusion * o);
                        buf[write + t] = s;
                        u[j + t] = o - kDiffusion * s;
                    }
                    j += span;
                    read += span;
                    write += span;
                    if (read >= size)
                        read = 0;
                    if (write >= size)
                        write = 0;
                }
                diffuserWrite[d] = write;
            }

            // The network: Householder feedback (I - 2/8 J) with per-line decay and damping, eight lanes.
            // The taps sum in the order of the lines; a tap of zero adds nothing to a sum that is never -0.
            float wetL[kReadAhead], wetR[kReadAhead];
            {
                int write = lineWrite;
                for (int j = 0; j < m; ++j)
                {
                    const float* r = reads[j];
                    const float sum = ((((((r[0] + r[1]) + r[2]) + r[3]) + r[4]) + r[5]) + r[6]) + r[7];
                    const float mean = 0.25f * sum;
                    float* frame = frames + static_cast<size_t> (write) * numLines;
                    for (int h = 0; h < 2; ++h)
                    {
                        const Quad f = gain[h] * (loadQuad (r + 4 * h) - mean);
                        state[h] = snapQuad (f + (state[h] - f) * damp[h]);
                        storeQuad (frame + 4 * h, snapQuad (u[j] * sign[h] + state[h]));
                    }
                    if (++write >= capacity)
                        write = 0;
                    wetL[j] = (((kLeftTap[0] * r[0] + kLeftTap[2] * r[2]) + kLeftTap[3] * r[3]) + kLeftTap[5] * r[5])
                              + kLeftTap[6] * r[6];
                    wetR[j] = (((kRightTap[1] * r[1] + kRightTap[2] * r[2]) + kRightTap[4] * r[4]) + kRightTap[5] * r[5])
                              + kRightTap[7] * r[7];
                }
                lineWrite = write;
            }

            if (shimmerPathActive)
                for (int j = 0; j < m; ++j)
                    shimmerWork[static_cast<size_t> (run + j)] = (wetL[j] + wetR[j]) * 0.5f;

            // The output: tone, smoothing and DC blocking of both channels in two lanes, then width and mix.
            for (int j = 0; j < m; ++j)
            {
                const float wl = wetL[j], wr = wetR[j];
                const Quad x { wl + kLeftRight * wr, wr + kLeftRight * wl, 0.0f, 0.0f };
                const Quad t = toneB0 * x + toneS1;
                toneS1 = snapQuad (toneB1 * x - toneA1 * t + toneS2);
                toneS2 = snapQuad (toneB2 * x - toneA2 * t);
                smoothState = snapQuad (smoothState + (t - smoothState) * smoothCoef);
                const Quad y = snapQuad ((smoothState - dcX) + dcPole * dcY);
                dcX = smoothState;
                dcY = y;
                const Quad wet = y * wetGain;

                const float mid = (wet[0] + wet[1]) * 0.5f;
                const float wet0 = mid + (wet[0] - mid) * width[j];
                const float wet1 = mid + (wet[1] - mid) * width[j];
                const int i = first + j;
                const float dryL = left[i];
                const float g = fade[j];
                left[i] = (blend[j] * wet0 + dryL) * g + (1.0f - g) * dryL;
                if (right != nullptr)
                {
                    const float dryR = right[i];
                    right[i] = (blend[j] * wet1 + dryR) * g + (1.0f - g) * dryR;
                }
            }
        }

        if (shimmerPathActive)
            finishShimmerBlock (n);
    }

    inputHighPass = highPass;
    for (int h = 0; h < 2; ++h)
        storeQuad (lineDampState + 4 * h, state[h]);
    for (int c = 0; c < 2; ++c)
    {
        toneLowPass[c].s1 = toneS1[c];
        toneLowPass[c].s2 = toneS2[c];
        outputSmoothing[c].state = smoothState[c];
        outputDcBlock[c].x1 = dcX[c];
        outputDcBlock[c].y1 = dcY[c];
    }
}

void ChamberReverb::finishShimmerBlock (int numSamples)
{
    float* work = shimmerWork.data();
    Biquad highPass = shimmerHighPass, lowPass = shimmerLowPass;
    for (int j = 0; j < numSamples; ++j)
        work[j] = lowPass.process (highPass.process (work[j]));
    shimmerHighPass = highPass;
    shimmerLowPass = lowPass;

    if (shimmer.isPrepared())
        shimmer.processMono (work, numSamples);
    else
        std::fill (work, work + numSamples, 0.0f);

    // A full queue drops what does not fit; the network then simply hears less shimmer.
    saturate (work, numSamples);
    float* const fifo = shimmerFifo.data();
    int write = shimmerFifoWrite, fill = shimmerFifoFill;
    for (int j = 0; j < numSamples && fill < shimmerFifoCapacity;)
    {
        const int span = std::min ({ numSamples - j, shimmerFifoCapacity - fill, shimmerFifoCapacity - write });
        for (int t = 0; t < span; ++t)
            fifo[write + t] = snapToZero (work[j + t]);
        j += span;
        write += span;
        if (write >= shimmerFifoCapacity)
            write = 0;
        fill += span;
    }
    shimmerFifoWrite = write;
    shimmerFifoFill = fill;
}

} // namespace zalmor::dsp
