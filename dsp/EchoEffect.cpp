#include "dsp/EchoEffect.h"

#include "dsp/Smoothing.h"
#include "dsp/Snap.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{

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
float EchoEffect::readLine (int line, double delaySamples) const
{
    const auto& l = lines[line];
    double p = static_cast<double> (writePositions[line]) - delaySamples;
    while (p < 0.0)
        p += capacity;
    int k = static_cast<int> (p);
    const double frac = p - k;
    if (k >= capacity)
        k -= capacity;
    const int next = k + 1 < capacity ? k + 1 : 0;
    return l[static_cast<size_t> (k)] + (l[static_cast<size_t> (next)] - l[static_cast<size_t> (k)]) * static_cast<float> (frac);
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

    for (int i = 0; i < n; ++i)
    {
        smoothingStep (delayCurrent, delayTarget, delayCoef);
        smoothingStep (feedbackCurrent, feedbackTarget, feedbackCoef);
        smoothingStep (mixCurrent, mixTarget, mixCoef);
        smoothingStep (fadeCurrent, fadeTarget, fadeCoef);
        smoothingStep (spreadCurrent, c == 2 ? spreadTarget : 0.0f, spreadCoef);

        // Written so that a delay that is not a number reads at 2 samples instead of far outside the line.
        const float d = delayCurrent >= 2.0f ? std::min (delayCurrent, maxDelay) : 2.0f;
        const float fb = feedbackCurrent, mix = mixCurrent, fade = fadeCurrent, sp = spreadCurrent;

        const float inL = left[i];
        const float inR = c == 2 ? right[i] : 0.0f;

        float wet[2] = { 0.0f, 0.0f };
        for (int j = 0; j < c; ++j)
        {
            const float y = readLine (j, d);
            const float f = lowPasses[j].process (highPasses[j].process (y));
            // With full spread the second channel hears the unfiltered tap.
            wet[j] = j == 0 ? f : f + sp * (y - f);
        }

        float lineIn[2] = { inL, 0.0f };
        float feedback[2] = { fb * wet[0], 0.0f };
        if (c == 2)
        {
            if (stereo)
            {
                lineIn[0] = inL + sp * ((inL + inR) * 0.5f - inL);
                lineIn[1] = (1.0f - sp) * inR;
            }
            else
            {
                lineIn[0] = lineIn[1] = (inL + inR) * 0.5f;
            }
            // Full spread: line 0 -> line 1 at unity, back to line 0 scaled by the feedback.
            feedback[0] = fb * wet[0] + sp * (fb * wet[1] - fb * wet[0]);
            feedback[1] = fb * wet[1] + sp * (wet[0] - fb * wet[1]);
        }

        for (int k = 0; k < c; ++k)
        {
            const float s = 2.0f * saturators[k].process (feedback[k] * 0.5f);
            const float g = dcBlockers[k].process (s);
            auto& line = lines[k];
            line[static_cast<size_t> (writePositions[k])] = snapToZero (g + lineIn[k]);
            if (++writePositions[k] >= capacity)
                writePositions[k] = 0;
        }

        left[i] = inL * (1.0f - fade) + (inL + mix * wet[0]) * fade;
        if (c == 2)
            right[i] = inR * (1.0f - fade) + (inR + mix * wet[1]) * fade;
    }
}

} // namespace zalmor::dsp
