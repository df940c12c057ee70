#include "dsp/EchoEffect.h"

#include "dsp/Quad.h"
#include "dsp/Smoothing.h"
#include "dsp/Snap.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{

namespace
{
// Biquad::process of two sections in lanes 0 and 1 (lanes 2 and 3 run on zeros).
struct QuadBiquad
{
    Quad b0, b1, b2, a1, a2, s1, s2;

    explicit QuadBiquad (const Biquad (&q)[2]) noexcept
        : b0 { q[0].b0, q[1].b0, 0.0f, 0.0f }, b1 { q[0].b1, q[1].b1, 0.0f, 0.0f }, b2 { q[0].b2, q[1].b2, 0.0f, 0.0f },
          a1 { q[0].a1, q[1].a1, 0.0f, 0.0f }, a2 { q[0].a2, q[1].a2, 0.0f, 0.0f }, s1 { q[0].s1, q[1].s1, 0.0f, 0.0f },
          s2 { q[0].s2, q[1].s2, 0.0f, 0.0f }
    {
    }

    Quad process (Quad x) noexcept
    {
        const Quad y = b0 * x + s1;
        s1 = snapQuad (b1 * x - a1 * y + s2);
        s2 = snapQuad (b2 * x - a2 * y);
        return y;
    }

    void storeTo (Biquad (&q)[2]) const noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            q[ch].s1 = s1[ch];
            q[ch].s2 = s2[ch];
        }
    }
};
} // namespace

int echoDivisionIndex (float time)
{
    return std::clamp (static_cast<int> (std::lroundf (std::clamp (time, 0.0f, 1.0f) * 20.0f)), 0, 20);
}

double echoDelaySeconds (float time, bool sync, double bpm)
{
    return sync ? echoDivisionBeats[echoDivisionIndex (time)] * 60.0 / bpm : 0.04 + 1.16 * time;
}

void EchoEffect::prepare (double newSampleRate)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    const double fs = sampleRate;

    capacity = 8 + static_cast<int> (6.0 * fs);
    for (auto& line : lines)
        line.assign (static_cast<size_t> (capacity), 0.0f);
    writePositions[0] = writePositions[1] = 0;
    for (auto& s : saturators)
        s.reset();

    for (auto& dc : dcBlockers)
    {
        dc.setPole (static_cast<float> (fs));
        dc.reset();
    }

    delayCoef = smoothingCoefficient (0.09, fs);
    spreadCoef = smoothingCoefficient (0.02, fs);
    mixCoef = smoothingCoefficient (0.015, fs);
    feedbackCoef = smoothingCoefficient (0.025, fs);
    fadeCoef = smoothingCoefficient (0.008, fs);

    cachedTone = -1.0f;
    setTone (0.5f);
    reset();
}

void EchoEffect::reset()
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writePositions[0] = writePositions[1] = 0;
    for (int k = 0; k < 2; ++k)
    {
        highPasses[k].reset();
        lowPasses[k].reset();
        saturators[k].reset();
        dcBlockers[k].reset();
    }
    startAtTargets();
}

void EchoEffect::startAtTargets() noexcept
{
    delayCurrent = delayTarget;
    feedbackCurrent = feedbackTarget;
    mixCurrent = mixTarget;
    fadeCurrent = enabled ? 1.0f : 0.0f;
    spreadInitialised = false;
}

void EchoEffect::setTone (float tone)
{
    if (std::abs (tone - cachedTone) < 1.0e-4f)
        return;
    cachedTone = tone;

    const float fs = static_cast<float> (sampleRate);
    const float highPassHz = 100.0f * std::pow (2.5f, std::pow (tone, 1.6f));
    const float lowPassHz = std::min (1450.0f * std::pow (12.0f, std::pow (tone, 1.1f)), 0.45f * fs);
    for (int k = 0; k < 2; ++k)
    {
        makeHighPassBiquad (highPasses[k], fs, highPassHz, 0.7071f);
        makeLowPassBiquad (lowPasses[k], fs, lowPassHz, 0.7071f);
    }
}

// The position is computed in double and the integer index wrapped as well: in float, writePosition - delay +
// capacity can round to exactly the capacity and read one past the end of the line.
EchoEffect::Tap EchoEffect::tapAt (int line, double delaySamples) const
{
    double p = static_cast<double> (writePositions[line]) - delaySamples;
    while (p < 0.0)
        p += capacity;
    int k = static_cast<int> (p);
    const double frac = p - k;
    if (k >= capacity)
        k -= capacity;
    const int next = k + 1 < capacity ? k + 1 : 0;
    return { static_cast<size_t> (k), static_cast<size_t> (next), static_cast<float> (frac) };
}

float EchoEffect::readLine (int line, double delaySamples) const
{
    const auto& l = lines[line];
    const Tap at = tapAt (line, delaySamples);
    return l[at.first] + (l[at.second] - l[at.first]) * at.frac;
}

void EchoEffect::process (juce::AudioBuffer<float>& buffer)
{
    const int c = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();
    if (c < 1 || n < 1 || lines[0].size() != static_cast<size_t> (capacity))
        return;

    const float fadeTarget = enabled ? 1.0f : 0.0f;
    if (! enabled && fadeCurrent <= 1.0e-5f)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = c == 2 ? buffer.getWritePointer (1) : nullptr;
    const float maxDelay = static_cast<float> (capacity - 4);
    const float spreadGoal = c == 2 ? spreadTarget : 0.0f;

    // The block runs in stretches of up to kRun samples, and each stretch in runs short enough that no read
    // reaches a sample the run writes (the delay is above every sample's distance from the run's start plus
    // the interpolation's second tap): within a run the reads, the filters, the saturators and the writes
    // then each go over all of its samples and give what they give sample by sample.
    constexpr int kRun = 64;
    for (int stretch = 0; stretch < n; stretch += kRun)
    {
        const int m = std::min (kRun, n - stretch);
        float delay[kRun], feedbackAmount[kRun], mix[kRun], fade[kRun], spread[kRun];
        if (delayCurrent == delayTarget && feedbackCurrent == feedbackTarget && mixCurrent == mixTarget
            && fadeCurrent == fadeTarget && spreadCurrent == spreadGoal)
        {
            // Written so that a delay that is not a number reads at 2 samples instead of far outside the line.
            const float d = delayCurrent >= 2.0f ? std::min (delayCurrent, maxDelay) : 2.0f;
            std::fill (delay, delay + m, d);
            std::fill (feedbackAmount, feedbackAmount + m, feedbackCurrent);
            std::fill (mix, mix + m, mixCurrent);
            std::fill (fade, fade + m, fadeCurrent);
            std::fill (spread, spread + m, spreadCurrent);
        }
        else
        {
            for (int j = 0; j < m; ++j)
            {
                smoothingStep (delayCurrent, delayTarget, delayCoef);
                smoothingStep (feedbackCurrent, feedbackTarget, feedbackCoef);
                smoothingStep (mixCurrent, mixTarget, mixCoef);
                smoothingStep (fadeCurrent, fadeTarget, fadeCoef);
                smoothingStep (spreadCurrent, spreadGoal, spreadCoef);
                delay[j] = delayCurrent >= 2.0f ? std::min (delayCurrent, maxDelay) : 2.0f;
                feedbackAmount[j] = feedbackCurrent;
                mix[j] = mixCurrent;
                fade[j] = fadeCurrent;
                spread[j] = spreadCurrent;
            }
        }

        int runStart = 0;
        while (runStart < m)
        {
            // A delay of at least 2 lets every run hold its first sample.
            int runEnd = runStart + 1;
            while (runEnd < m && static_cast<float> (runEnd - runStart + 1) < delay[runEnd])
                ++runEnd;
            const int r = runEnd - runStart;
            const int first = stretch + runStart;

            float wet[2][kRun];
            if (c == 2)
            {
                // Both channels' filters in the lanes of one vector, each lane with the one-channel arithmetic.
                QuadBiquad highPass (highPasses), lowPass (lowPasses);
                // The lines are written in step (always, but after mono blocks): then both taps lie at the same
                // positions, found once.
                const bool inStep = writePositions[0] == writePositions[1];
                const float* line0 = lines[0].data();
                const float* line1 = lines[1].data();
                for (int t = 0; t < r; ++t)
                {
                    const double d = delay[runStart + t];
                    float tap0 = 0.0f, tap1 = 0.0f;
                    if (inStep)
                    {
                        const Tap at = tapAt (0, d - t);
                        tap0 = line0[at.first] + (line0[at.second] - line0[at.first]) * at.frac;
                        tap1 = line1[at.first] + (line1[at.second] - line1[at.first]) * at.frac;
                    }
                    else
                    {
                        tap0 = readLine (0, d - t);
                        tap1 = readLine (1, d - t);
                    }
                    const Quad y = lowPass.process (highPass.process (Quad { tap0, tap1, 0.0f, 0.0f }));
                    wet[0][t] = y[0];
                    // With full spread the second channel hears the unfiltered tap.
                    wet[1][t] = y[1] + spread[runStart + t] * (tap1 - y[1]);
                }
                highPass.storeTo (highPasses);
                lowPass.storeTo (lowPasses);
            }
            else
            {
                Biquad highPass = highPasses[0], lowPass = lowPasses[0];
                for (int t = 0; t < r; ++t)
                {
                    const double d = delay[runStart + t];
                    wet[0][t] = lowPass.process (highPass.process (readLine (0, d - t)));
                }
                highPasses[0] = highPass;
                lowPasses[0] = lowPass;
            }

            float lineIn[2][kRun], drive[2][kRun];
            for (int t = 0; t < r; ++t)
            {
                const int i = first + t;
                const float fb = feedbackAmount[runStart + t], sp = spread[runStart + t];
                const float inL = left[i];
                if (c == 2)
                {
                    const float inR = right[i];
                    if (stereo)
                    {
                        lineIn[0][t] = inL + sp * ((inL + inR) * 0.5f - inL);
                        lineIn[1][t] = (1.0f - sp) * inR;
                    }
                    else
                    {
                        lineIn[0][t] = lineIn[1][t] = (inL + inR) * 0.5f;
                    }
                    // Full spread: line 0 -> line 1 at unity, back to line 0 scaled by the feedback.
                    drive[0][t] = (fb * wet[0][t] + sp * (fb * wet[1][t] - fb * wet[0][t])) * 0.5f;
                    drive[1][t] = (fb * wet[1][t] + sp * (wet[0][t] - fb * wet[1][t])) * 0.5f;
                }
                else
                {
                    lineIn[0][t] = inL;
                    drive[0][t] = fb * wet[0][t] * 0.5f;
                }
            }

            for (int k = 0; k < c; ++k)
            {
                saturators[k].process (drive[k], r);
                DcBlocker dc = dcBlockers[k];
                float* line = lines[k].data();
                int w = writePositions[k];
                for (int t = 0; t < r; ++t)
                {
                    const float g = dc.process (2.0f * drive[k][t]);
                    line[w] = snapToZero (g + lineIn[k][t]);
                    if (++w >= capacity)
                        w = 0;
                }
                writePositions[k] = w;
                dcBlockers[k] = dc;
            }

            for (int t = 0; t < r; ++t)
            {
                const int i = first + t;
                const float g = fade[runStart + t], mx = mix[runStart + t];
                const float inL = left[i];
                left[i] = inL * (1.0f - g) + (inL + mx * wet[0][t]) * g;
                if (c == 2)
                {
                    const float inR = right[i];
                    right[i] = inR * (1.0f - g) + (inR + mx * wet[1][t]) * g;
                }
            }
            runStart = runEnd;
        }
    }
}

} // namespace zalmor::dsp
