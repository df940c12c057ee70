#include "dsp/PedalOdx.h"

#include "dsp/PedalFilters.h"
#include "dsp/PedalKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace zalmor::dsp
{
namespace
{
using pedalkernels::snapOf;

// The filters' own arithmetic with the flush on a predicted branch, off the recurrence through the state.
inline float lowPassStep (OnePole& f, float x) noexcept
{
    f.state = snapOf (f.state + (x - f.state) * f.coef);
    return f.state;
}

inline float dcStep (DcBlocker& d, float x) noexcept
{
    const float y = snapOf ((x - d.x1) + d.pole * d.y1);
    d.x1 = x;
    d.y1 = y;
    return y;
}

inline float biquadStep (Biquad& q, float x) noexcept
{
    const float y = q.b0 * x + q.s1;
    q.s1 = snapOf (q.b1 * x - q.a1 * y + q.s2);
    q.s2 = snapOf (q.b2 * x - q.a2 * y);
    return y;
}

#if defined(__SSE2__)
// Four biquads in series (bass, tone, push, mid) as one wavefront: lane k runs section k on sample i - k, so
// the four sections of the cascade take one vector step per sample. Each lane keeps the section's own
// arithmetic (Biquad::process, the same operations in the same order), so every sample is the same.
struct Cascade4
{
    __m128 b0, b1, b2, a1, a2, s1, s2;

    explicit Cascade4 (const Biquad* const (&sections)[4]) noexcept
    {
        const auto gather = [&] (auto member)
        {
            return _mm_setr_ps (sections[0]->*member, sections[1]->*member, sections[2]->*member, sections[3]->*member);
        };
        b0 = gather (&Biquad::b0);
        b1 = gather (&Biquad::b1);
        b2 = gather (&Biquad::b2);
        a1 = gather (&Biquad::a1);
        a2 = gather (&Biquad::a2);
        s1 = gather (&Biquad::s1);
        s2 = gather (&Biquad::s2);
    }

    void store (Biquad* const (&sections)[4]) const noexcept
    {
        alignas (16) float first[4], second[4];
        _mm_store_ps (first, s1);
        _mm_store_ps (second, s2);
        for (int k = 0; k < 4; ++k)
        {
            sections[k]->s1 = first[k];
            sections[k]->s2 = second[k];
        }
    }

    // The flush on a predicted branch: the compare stays off the recurrence through the states.
    static __m128 snap (__m128 v) noexcept
    {
        const __m128 magnitude = _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        const __m128 tiny = _mm_cmplt_ps (magnitude, _mm_set1_ps (kSnapThreshold));
        if (__builtin_expect (_mm_movemask_ps (tiny) == 0, 1))
            return v;
        return _mm_andnot_ps (tiny, v);
    }

    // Lanes where active is set advance; the others keep their states (the samples before and after the
    // block at the wavefront's two ends).
    template <bool Masked>
    __m128 step (__m128 x, __m128 active) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), s1);
        const __m128 n1 = snap (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s2));
        const __m128 n2 = snap (_mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y)));
        if constexpr (Masked)
        {
            s1 = _mm_or_ps (_mm_and_ps (active, n1), _mm_andnot_ps (active, s1));
            s2 = _mm_or_ps (_mm_and_ps (active, n2), _mm_andnot_ps (active, s2));
        }
        else
        {
            s1 = n1;
            s2 = n2;
        }
        return y;
    }
};

// The previous step's outputs moved up one lane, with the new input in lane 0.
inline __m128 advance (__m128 previous, float input) noexcept
{
    return _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (previous), 4)), _mm_set_ss (input));
}

inline float lane3 (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3))); }
#endif
} // namespace

void PedalOdx::prepare (double newSampleRate, int newMaxBlockSize)
{
    PedalBase::prepare (newSampleRate, newMaxBlockSize, 2);
    const double fsOs = 4.0 * newSampleRate;
    const auto fs = static_cast<float> (fsOs);

    for (int ch = 0; ch < 2; ++ch)
    {
        pushRamps[ch].reset (static_cast<int> (std::floor (fsOs * 0.005)));
        for (auto* filter : { &highPassSplit[ch], &gainLowPass[ch], &outputLowPass[ch] })
        {
            filter->sampleRate = fs;
            filter->state = 0.0f;
        }
        highPassSplit[ch].setCutoff (720.0f);
        outputLowPass[ch].setCutoff (5500.0f);
        makePeakBiquad (midPeak[ch], fs, 850.0f, 0.7f, 3.0f);
        makeLowPassBiquad (finalLowPass[ch], fs, 9000.0f, 0.707f);
        clipperDcBlockers[ch].setPole (fs);
    }
    reset();
}

void PedalOdx::reset()
{
    PedalBase::reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto* filter : { &highPassSplit[ch], &gainLowPass[ch], &outputLowPass[ch] })
            filter->state = 0.0f;
        for (auto* section : { &bassPeak[ch], &toneShelf[ch], &pushShelf[ch], &midPeak[ch], &finalLowPass[ch] })
            section->reset();
        clippers[ch].reset();
        clipperDcBlockers[ch].reset();
        pushRamps[ch].setCurrentAndTargetValue (0.0f);
    }
    rampInitialised = false;
}

void PedalOdx::updateParameters (float drive, float tone, float level, float bass, bool push)
{
    const float args[5] = { drive, tone, level, bass, push ? 1.0f : 0.0f };
    if (parameterCache.unchanged (args, resetGeneration))
        return;

    const float fs = static_cast<float> (4.0 * sampleRate);
    const float g = std::pow (std::clamp (drive, 0.0f, 1.0f), 1.7f);
    // From the feedback network: gain = 1 + (10 kOhm + 1 MOhm * g) / 4.7 kOhm,
    // F = 1 / (2 pi * 51 pF * (10 kOhm + 1 MOhm * g)).
    gain = 3.1276596f + 212.76596f * g;
    const float F = 1.9607843e10f / (6283185.5f * g + 62831.855f);
    const float gainCorner = F < 2000.0f ? 2000.0f : std::min (F, 20000.0f);
    const float p = push ? 1.0f : 0.0f;

    for (int ch = 0; ch < 2; ++ch)
    {
        gainLowPass[ch].setCutoff (gainCorner);
        // Gains as 40 log10 A: A = 10^(0.4 tone - 0.2), 10^(1.2 bass - 0.6) and 1.4125376 (+6 dB).
        setHighShelfSection (toneShelf[ch], fs, 2700.0f, 16.0f * std::clamp (tone, 0.0f, 1.0f) - 8.0f, 0.7f);
        makePeakBiquad (bassPeak[ch], fs, 100.0f, 0.9f, 48.0f * std::clamp (bass, 0.0f, 1.0f) - 24.0f);
        makeLowShelfBiquad (pushShelf[ch], fs, 540.0f, push ? 6.0f : 0.0f, 0.8f);
        if (rampInitialised)
            pushRamps[ch].setTargetValue (p);
        else
            pushRamps[ch].setCurrentAndTargetValue (p);
    }
    rampInitialised = true;

    mixTarget = 1.0f;
    levelTarget = std::pow (10.0f, 0.8f * std::clamp (level, 0.0f, 1.0f) - 0.6f)
                  * (push ? 0.2039563f : 0.17358f) / (1.0f + 0.0093f * gain);
}

// Stage by stage over the block: each run of filters in one loop on local copies of their states (so the
// recurrences stay in registers), each clipper's anti-derivatives over the whole block in between. Every
// sample gets the same arithmetic as in one fused loop.
void PedalOdx::processOversampled (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels)
{
    const float g = gain;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* data = block.getChannelPointer (static_cast<size_t> (ch));
        OnePole split = highPassSplit[ch], drive = gainLowPass[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];
            data[i] = lowPassStep (drive, x + g * (x - lowPassStep (split, x)));
        }
        highPassSplit[ch] = split;
        gainLowPass[ch] = drive;

        clippers[ch].process (data, numSamples, 0.0f, -0.392f);

        OnePole out = outputLowPass[ch];
        DcBlocker dc = clipperDcBlockers[ch];
        Biquad last = finalLowPass[ch];
        auto& ramp = pushRamps[ch];
        const auto tail = [&] (auto& final)
        {
#if defined(__SSE2__)
            // The cascade's wavefront: step i feeds sample i to the bass section and finishes sample i - 3 with
            // the push blend and the last low-pass; the first and last three steps run part of the lanes.
            Biquad* const sections[4] = { &bassPeak[ch], &toneShelf[ch], &pushShelf[ch], &midPeak[ch] };
            Cascade4 cascade (sections);
            __m128 previous = _mm_setzero_ps();
            const auto finish = [&] (int i, __m128 x, __m128 y)
            {
                const float h = lane3 (x), mid = lane3 (y);
                const float p = ramp.getNextValue();
                data[i] = final (biquadStep (last, h + p * (mid - h)));
            };
            const __m128i laneIndex = _mm_setr_epi32 (0, 1, 2, 3);
            const auto partialStep = [&] (int i)
            {
                // Lane k is busy while 0 <= i - k < numSamples.
                const __m128i sample = _mm_sub_epi32 (_mm_set1_epi32 (i), laneIndex);
                const __m128i inside = _mm_and_si128 (_mm_cmpgt_epi32 (sample, _mm_set1_epi32 (-1)),
                                                      _mm_cmplt_epi32 (sample, _mm_set1_epi32 (numSamples)));
                const float v = i < numSamples ? lowPassStep (out, dcStep (dc, data[i])) : 0.0f;
                const __m128 x = advance (previous, v);
                const __m128 y = cascade.step<true> (x, _mm_castsi128_ps (inside));
                if (i >= 3)
                    finish (i - 3, x, y);
                previous = y;
            };
            const int steady = std::max (3, numSamples);
            int i = 0;
            for (; i < std::min (3, numSamples + 3); ++i)
                partialStep (i);
            for (; i < steady; ++i)
            {
                const __m128 x = advance (previous, lowPassStep (out, dcStep (dc, data[i])));
                const __m128 y = cascade.step<false> (x, x);
                finish (i - 3, x, y);
                previous = y;
            }
            for (; i < numSamples + 3; ++i)
                partialStep (i);
            cascade.store (sections);
#else
            Biquad bass = bassPeak[ch], toneSection = toneShelf[ch], pushSection = pushShelf[ch], mid = midPeak[ch];
            for (int i = 0; i < numSamples; ++i)
            {
                const float v = lowPassStep (out, dcStep (dc, data[i]));
                const float h = pushSection.process (toneSection.process (bass.process (v)));
                float m = mid.process (h);
                const float p = ramp.getNextValue();
                m = h + p * (m - h);
                data[i] = final (last.process (m));
            }
            bassPeak[ch] = bass;
            toneShelf[ch] = toneSection;
            pushShelf[ch] = pushSection;
            midPeak[ch] = mid;
#endif
        };
        if (outputStageOpen)
        {
            auto stage = outputStage (ch);
            auto applyStage = [&stage] (float v) { return stage.level * dcStep (stage.blocker, v); };
            tail (applyStage);
            keepOutputStage (ch, stage);
        }
        else
        {
            auto unchanged = [] (float v) { return v; };
            tail (unchanged);
        }
        outputLowPass[ch] = out;
        clipperDcBlockers[ch] = dc;
        finalLowPass[ch] = last;
    }
}
} // namespace zalmor::dsp
