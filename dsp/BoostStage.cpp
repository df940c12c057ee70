#include "dsp/BoostStage.h"

#include "dsp/Oversampler.h"
#include "dsp/BoostFilters.h"
#include "dsp/CircuitForms.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

namespace bf = boostfilters;

// A run of nothing but the value the saturator saw last gives that value's output on every sample (a step
// of zero width takes the curve at that point, whatever the sample's place in the run), so one sample's call
// does the work of the run. The pre half's stages settle on such runs of their bias in silence.
void saturate (AdaaTanh& saturator, float* x, int m) noexcept
{
    if (m > 1)
    {
        const auto last = std::bit_cast<std::uint32_t> (saturator.xPrev);
        std::uint32_t differs = (std::bit_cast<std::uint32_t> (x[0]) ^ last) | (std::bit_cast<std::uint32_t> (x[m - 1]) ^ last);
        if (differs == 0)
        {
            for (int j = 1; j < m - 1; ++j)
                differs |= std::bit_cast<std::uint32_t> (x[j]) ^ last;
            if (differs == 0)
            {
                saturator.process (x, 1);
                std::fill (x + 1, x + m, x[0]);
                return;
            }
        }
    }
    saturator.process (x, m);
}

// The baseline's sixteen registers do not hold three runs' states and coefficients (side by side they were
// slower than one after another): one run at a time.
void stageFilterRuns (const bf::BlockerAndTwoSectionsRun* runs, int count, int n) noexcept
{
    for (int r = 0; r < count; ++r)
        bf::blockerAndTwoSectionsRuns (runs + r, 1, n);
}

#if defined(ZALMOR_WIDE_CIRCUITS)
ZALMOR_WIDE_CIRCUIT void stageFilterRunsWide (const bf::BlockerAndTwoSectionsRun* runs, int count, int n) noexcept
{
    bf::blockerAndTwoSectionsRuns (runs, count, n);
}
#endif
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
    wideForm = circuit_forms::chooseWideForm();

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

bool BoostStage::isPrepared() const noexcept
{
    return preOversampler != nullptr && postOversampler != nullptr && workBuffer.getNumSamples() >= 1;
}

// Blocks longer than the prepared size would overrun the oversamplers; they are split into runs with the
// amount ramp divided between them, so the result stays continuous.
template <int C, typename Run>
void BoostStage::inRuns (BoostStage* const* stages, float* const* samples, int numSamples, Run&& run) noexcept
{
    const BoostStage& first = *stages[0];
    const int capacity = std::min (first.workBuffer.getNumSamples(), stages[C - 1]->workBuffer.getNumSamples());
    if (numSamples <= capacity)
    {
        run (samples, numSamples, first.previousAmount, first.amount);
        return;
    }
    const Ramp ramp (first.previousAmount, first.amount, numSamples);
    for (int start = 0; start < numSamples; start += capacity)
    {
        const int len = std::min (capacity, numSamples - start);
        float* const part[2] = { samples[0] + start, samples[C - 1] + start };
        run (part, len, ramp.at (start), ramp.at (start + len - 1));
    }
}

template <int C, bool Pre>
void BoostStage::processLanes (BoostStage* const* stages, float* const* samples, int numSamples) noexcept
{
    if (! stages[0]->isPrepared() || ! stages[C - 1]->isPrepared() || samples[0] == nullptr || samples[C - 1] == nullptr
        || numSamples <= 0)
        return;
    inRuns<C> (stages, samples, numSamples,
               [stages] (float* const* s, int n, float a, float b)
               {
                   if constexpr (Pre)
                       preAmpRun<C> (stages, s, n, a, b);
                   else
                       postAmpRun<C> (stages, s, n, a, b);
               });
}

void BoostStage::processPreAmp (float* samples, int numSamples) noexcept
{
    BoostStage* const stages[2] = { this, this };
    float* const channels[2] = { samples, samples };
    processLanes<1, true> (stages, channels, numSamples);
}

void BoostStage::processPostAmp (float* samples, int numSamples) noexcept
{
    BoostStage* const stages[2] = { this, this };
    float* const channels[2] = { samples, samples };
    processLanes<1, false> (stages, channels, numSamples);
}

void BoostStage::processPreAmpPair (BoostStage& left, BoostStage& right, float* leftSamples, float* rightSamples,
                                    int numSamples) noexcept
{
    BoostStage* const stages[2] = { &left, &right };
    float* const channels[2] = { leftSamples, rightSamples };
    processLanes<2, true> (stages, channels, numSamples);
}

void BoostStage::processPostAmpPair (BoostStage& left, BoostStage& right, float* leftSamples, float* rightSamples,
                                     int numSamples) noexcept
{
    BoostStage* const stages[2] = { &left, &right };
    float* const channels[2] = { leftSamples, rightSamples };
    processLanes<2, false> (stages, channels, numSamples);
}

// Stage by stage over the block, each run of filters on local copies of its states (the channels in the
// lanes of one vector) and each saturator's anti-derivatives over the whole block: every sample gets the
// arithmetic of one fused loop.
template <int C>
void BoostStage::preAmpRun (BoostStage* const* stages, float* const* s, int n, float from, float to) noexcept
{
    BoostStage& a = *stages[0];
    BoostStage& b = *stages[C - 1];
    float* const work[2] = { a.workBuffer.getWritePointer (0), b.workBuffer.getWritePointer (0) };
    {
        DcBlocker* const blockers[2] = { &a.preInputBlocker, &b.preInputBlocker };
        Biquad* const highPass[2] = { &a.preHighPass, &b.preHighPass };
        Biquad* const peak[2] = { &a.prePeak, &b.prePeak };
        bf::blockerAndTwoSections (blockers, highPass, peak, { { s[0], s[C - 1] }, { work[0], work[1] } }, n);
    }

    const float* hostIn[2] = { work[0], work[1] };
    a.preHalfBand.up (hostIn, C, n);
    float* const os[2] = { a.preHalfBand.channel (0), a.preHalfBand.channel (C - 1) };
    const int m = n * a.preHalfBand.getFactor();
    const Ramp drive (from, to, m);
    // Stage k works on chunk t - k in step t: its drive and saturator, then the filters of every stage at
    // work in one loop. A stage's chunk is the one the stage before it finished in the step before, so every
    // stage sees what the stage by stage order gives it.
    // The baseline form runs its stages' filters one at a time anyway: one chunk, the stage by stage order.
    const int chunk = a.wideForm ? std::max (1, a.pipelineChunk) : m;
    const int chunks = (m + chunk - 1) / chunk;
    const auto filterRuns = a.wideForm ?
#if defined(ZALMOR_WIDE_CIRCUITS)
                                       stageFilterRunsWide
#else
                                       stageFilterRuns
#endif
                                       : stageFilterRuns;
    for (int t = 0; t < chunks + 2; ++t)
    {
        bf::BlockerAndTwoSectionsRun runs[3];
        int count = 0, length = 0;
        bool sameLength = true;
        for (int k = 0; k < 3; ++k)
        {
            const int c = t - k;
            if (c < 0 || c >= chunks)
                continue;
            const int start = c * chunk, len = std::min (chunk, m - start);
            const float gain = kStageGain[k] - 1.0f, bias = kStageBias[k];
            for (int ch = 0; ch < C; ++ch)
            {
                float* x = os[ch] + start;
                for (int j = 0; j < len; ++j)
                {
                    const float d = drive.at (start + j);
                    x[j] = (gain * d + 1.0f) * x[j] + bias * d;
                }
                saturate (stages[ch]->stageSaturators[k], x, len);
            }
            float* const p[2] = { os[0] + start, os[1] + start };
            runs[count++] = { { &a.stageBlockers[k], &b.stageBlockers[k] },
                              { &a.stageHighPass[k], &b.stageHighPass[k] },
                              { &a.stageLowPass[k], &b.stageLowPass[k] },
                              { { p[0], p[1] }, { p[0], p[1] } } };
            sameLength = sameLength && (count == 1 || len == length);
            length = len;
        }
        if (sameLength)
            filterRuns (runs, count, length);
        else
            for (int r = 0; r < count; ++r)
            {
                const int start = static_cast<int> (runs[r].io.in[0] - os[0]);
                filterRuns (&runs[r], 1, std::min (chunk, m - start));
            }
    }
    a.preHalfBand.down (work, C, n);

    const Ramp level (preLevel (from), preLevel (to), n);
    Biquad* const lowPass[2] = { &a.preLowPass, &b.preLowPass };
    DcBlocker* const blockers[2] = { &a.preOutputBlocker, &b.preOutputBlocker };
    bf::sectionAndBlocker<true> (lowPass, blockers, { { work[0], work[1] }, { s[0], s[C - 1] } }, n, level.start, level.step);
}

template <int C>
void BoostStage::postAmpRun (BoostStage* const* stages, float* const* s, int n, float from, float to) noexcept
{
    BoostStage& a = *stages[0];
    BoostStage& b = *stages[C - 1];
    float* const work[2] = { a.workBuffer.getWritePointer (0), b.workBuffer.getWritePointer (0) };
    {
        Biquad* const highPass[2] = { &a.postHighPass, &b.postHighPass };
        bf::oneSection (highPass, { { s[0], s[C - 1] }, { work[0], work[1] } }, n);
    }

    const float* hostIn[2] = { work[0], work[1] };
    a.postHalfBand.up (hostIn, C, n);
    float* const os[2] = { a.postHalfBand.channel (0), a.postHalfBand.channel (C - 1) };
    const int m = n * a.postHalfBand.getFactor();
    const Ramp drive (from, to, m);
    for (int ch = 0; ch < C; ++ch)
    {
        float* x = os[ch];
        for (int j = 0; j < m; ++j)
        {
            const float d = drive.at (j);
            x[j] = (1.0f + 0.45000005f * d) * x[j] + 0.06f * d;
        }
        saturate (stages[ch]->postSaturator, x, m);
    }
    {
        Biquad* const lowPass[2] = { &a.postLowPass, &b.postLowPass };
        bf::oneSection (lowPass, { { os[0], os[1] }, { os[0], os[1] } }, m);
    }
    a.postHalfBand.down (work, C, n);

    const Ramp level (postLevel (from), postLevel (to), n);
    Biquad* const shelf[2] = { &a.postLowShelf, &b.postLowShelf };
    DcBlocker* const blockers[2] = { &a.postOutputBlocker, &b.postOutputBlocker };
    bf::sectionAndBlocker<false> (shelf, blockers, { { work[0], work[1] }, { s[0], s[C - 1] } }, n, level.start, level.step);
}
} // namespace zalmor::dsp
