#include "dsp/BoostStage.h"

#include "dsp/Oversampler.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{
namespace
{
constexpr float kStageGain[3] { 1.9f, 2.3f, 2.8f };
constexpr float kStageBias[3] { 0.3f, 0.18f, 0.1f };

// The product of the three stage drives, which the pre half's level divides out: (1 + 0.9 x) (1 + 1.3 x)
// (1 + 1.8 x) multiplied out, the 0.9, 1.3 and 1.8 being kStageGain - 1.
float stageDriveProduct (float x) noexcept
{
    return 1.0f + 3.9999998f * x + 5.1299996f * x * x + 2.106f * x * x * x;
}

float preLevel (float x) noexcept
{
    return boostLevelCurve (x) * 1.6f / std::max (0.001f, stageDriveProduct (x));
}

float postLevel (float x) noexcept
{
    return 1.15f / (1.0f + 0.45000005f * x);
}

// Linear ramp over a run of n values, the first at a and the last at b.
struct Ramp
{
    float start, step;

    Ramp (float a, float b, int n) noexcept : start (a), step (n < 2 ? 0.0f : (b - a) / static_cast<float> (n - 1)) {}

    float at (int i) const noexcept { return start + static_cast<float> (i) * step; }
};
} // namespace

float boostLevelCurve (float x) noexcept
{
    static constexpr float table[11] { 0.0f, 1.0f, 2.4f, 3.6f, 4.7f, 4.9f, 4.5f, 3.5f, 2.0f, 0.2f, -0.8f };
    float t = 0.0f;
    int i = 0;
    if (x >= 0.0f)
    {
        t = 10.0f * std::min (x, 1.0f);
        i = std::clamp (static_cast<int> (t), 0, 9);
    }
    const float db = table[i] + (table[i + 1] - table[i]) * (t - static_cast<float> (i));
    return std::pow (10.0f, db / 20.0f);
}

void BoostStage::prepare (double newSampleRate, int maxBlockSize)
{
    const int block = std::max (1, maxBlockSize);
    sampleRate = static_cast<float> (newSampleRate);
    oversampledRate = 4.0f * sampleRate;

    createOversampler (preOversampler, 1, block, 2);
    createOversampler (postOversampler, 1, block, 2);
    preHalfBand.prepare (2, block);
    postHalfBand.prepare (2, block);
    workBuffer.setSize (1, block);

    updateFilters();

    for (auto* b : { &preInputBlocker, &preOutputBlocker, &postOutputBlocker, &stageBlockers[0], &stageBlockers[1], &stageBlockers[2] })
        b->reset();
    for (auto& s : stageSaturators)
        s.reset();
    postSaturator.reset();
    // Audio held from before a new rate or block size must not play through the new filters.
    for (auto* f : { &preHighPass, &prePeak, &preLowPass, &stageHighPass[0], &stageHighPass[1], &stageHighPass[2],
                     &stageLowPass[0], &stageLowPass[1], &stageLowPass[2], &postHighPass, &postLowPass, &postLowShelf })
        f->reset();
    preOversampler->reset();
    postOversampler->reset();
    preHalfBand.reset();
    postHalfBand.reset();
}

void BoostStage::updateFilters() noexcept
{
    const float x = amount;
    const float fs = sampleRate, fo = oversampledRate;
    constexpr float q = 0.707f;

    makeHighPassBiquad (preHighPass, fs, 18.0f + 34.0f * x, q);
    makePeakBiquad (prePeak, fs, 2400.0f, 0.8f, 3.5f * x);
    makeLowPassBiquad (preLowPass, fs, 20000.0f - 10500.0f * x, q);

    makeHighPassBiquad (stageHighPass[0], fo, 18.0f + 60.0f * x, q);
    makeHighPassBiquad (stageHighPass[1], fo, 18.0f + 77.0f * x, q);
    makeHighPassBiquad (stageHighPass[2], fo, 18.0f + 100.0f * x, q);
    makeLowPassBiquad (stageLowPass[0], fo, 20000.0f - 9000.0f * x, q);
    makeLowPassBiquad (stageLowPass[1], fo, 20000.0f - 11000.0f * x, q);
    makeLowPassBiquad (stageLowPass[2], fo, 20000.0f - 12500.0f * x, q);

    makeHighPassBiquad (postHighPass, fs, 18.0f + 27.0f * x, q);
    makeLowPassBiquad (postLowPass, fo, 20000.0f - 11500.0f * x, q);
    makeLowShelfBiquad (postLowShelf, fs, 150.0f, 1.5f * x, 0.9f);
}

// Blocks longer than the prepared size would overrun the oversamplers; they are split into runs with the
// amount ramp divided between them, so the result stays continuous.
template <typename Run>
void BoostStage::inRuns (float* samples, int numSamples, Run&& run) noexcept
{
    const int capacity = workBuffer.getNumSamples();
    if (numSamples <= capacity)
    {
        run (samples, numSamples, previousAmount, amount);
        return;
    }
    const Ramp ramp (previousAmount, amount, numSamples);
    for (int start = 0; start < numSamples; start += capacity)
    {
        const int len = std::min (capacity, numSamples - start);
        run (samples + start, len, ramp.at (start), ramp.at (start + len - 1));
    }
}

void BoostStage::processPreAmp (float* samples, int numSamples) noexcept
{
    if (preOversampler == nullptr || samples == nullptr || numSamples <= 0 || workBuffer.getNumSamples() < 1)
        return;
    inRuns (samples, numSamples, [this] (float* s, int n, float a, float b) { preAmpRun (s, n, a, b); });
}

void BoostStage::processPostAmp (float* samples, int numSamples) noexcept
{
    if (postOversampler == nullptr || samples == nullptr || numSamples <= 0 || workBuffer.getNumSamples() < 1)
        return;
    inRuns (samples, numSamples, [this] (float* s, int n, float a, float b) { postAmpRun (s, n, a, b); });
}

// Stage by stage over the block, each run of filters on local copies of its states and each saturator's
// anti-derivatives over the whole block: every sample gets the arithmetic of one fused loop.
void BoostStage::preAmpRun (float* s, int n, float from, float to) noexcept
{
    float* work = workBuffer.getWritePointer (0);
    {
        DcBlocker blocker = preInputBlocker;
        Biquad highPass = preHighPass, peak = prePeak;
        for (int i = 0; i < n; ++i)
            work[i] = peak.process (highPass.process (blocker.process (s[i])));
        preInputBlocker = blocker;
        preHighPass = highPass;
        prePeak = peak;
    }

    const float* hostIn[1] = { work };
    preHalfBand.up (hostIn, 1, n);
    float* os = preHalfBand.channel (0);
    const int m = n * preHalfBand.getFactor();
    const Ramp drive (from, to, m);
    for (size_t k = 0; k < 3; ++k)
    {
        const float gain = kStageGain[k] - 1.0f, bias = kStageBias[k];
        for (int j = 0; j < m; ++j)
        {
            const float d = drive.at (j);
            os[j] = (gain * d + 1.0f) * os[j] + bias * d;
        }
        stageSaturators[k].process (os, m);
        DcBlocker blocker = stageBlockers[k];
        Biquad highPass = stageHighPass[k], lowPass = stageLowPass[k];
        for (int j = 0; j < m; ++j)
            os[j] = lowPass.process (highPass.process (blocker.process (os[j])));
        stageBlockers[k] = blocker;
        stageHighPass[k] = highPass;
        stageLowPass[k] = lowPass;
    }
    float* hostOut[1] = { work };
    preHalfBand.down (hostOut, 1, n);

    const Ramp level (preLevel (from), preLevel (to), n);
    Biquad lowPass = preLowPass;
    DcBlocker blocker = preOutputBlocker;
    for (int i = 0; i < n; ++i)
        s[i] = level.at (i) * blocker.process (lowPass.process (work[i]));
    preLowPass = lowPass;
    preOutputBlocker = blocker;
}

void BoostStage::postAmpRun (float* s, int n, float from, float to) noexcept
{
    float* work = workBuffer.getWritePointer (0);
    {
        Biquad highPass = postHighPass;
        for (int i = 0; i < n; ++i)
            work[i] = highPass.process (s[i]);
        postHighPass = highPass;
    }

    const float* hostIn[1] = { work };
    postHalfBand.up (hostIn, 1, n);
    float* os = postHalfBand.channel (0);
    const int m = n * postHalfBand.getFactor();
    const Ramp drive (from, to, m);
    for (int j = 0; j < m; ++j)
    {
        const float d = drive.at (j);
        os[j] = (1.0f + 0.45000005f * d) * os[j] + 0.06f * d;
    }
    postSaturator.process (os, m);
    {
        Biquad lowPass = postLowPass;
        for (int j = 0; j < m; ++j)
            os[j] = lowPass.process (os[j]);
        postLowPass = lowPass;
    }
    float* hostOut[1] = { work };
    postHalfBand.down (hostOut, 1, n);

    const Ramp level (postLevel (from), postLevel (to), n);
    Biquad shelf = postLowShelf;
    DcBlocker blocker = postOutputBlocker;
    for (int i = 0; i < n; ++i)
        s[i] = level.at (i) * shelf.process (blocker.process (work[i]));
    postLowShelf = shelf;
    postOutputBlocker = blocker;
}
} // namespace zalmor::dsp
