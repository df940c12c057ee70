#include "dsp/ContourEq.h"

#include "dsp/LoudnessWeights.h"
#include "dsp/Smoothing.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// cos and sin of w and 2w, shared by every band measured at one frequency.
struct UnitCircle
{
    double c1, c2, s1, s2;

    explicit UnitCircle (double w) : c1 (std::cos (w)), c2 (std::cos (2.0 * w)), s1 (std::sin (w)), s2 (std::sin (2.0 * w)) {}
};

double squaredMagnitude (const Biquad& s, const UnitCircle& z)
{
    const double nr = s.b0 + s.b1 * z.c1 + s.b2 * z.c2;
    const double ni = s.b1 * z.s1 + s.b2 * z.s2;
    const double dr = 1.0 + s.a1 * z.c1 + s.a2 * z.c2;
    const double di = s.a1 * z.s1 + s.a2 * z.s2;
    const double den = dr * dr + di * di;
    return den > 1.0e-20 ? (nr * nr + ni * ni) / den : 1.0;
}
} // namespace

void ContourEq::prepare (double newSampleRate)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    const float fs = static_cast<float> (sampleRate);
    for (auto& channel : bands)
        for (int b = 0; b < numBands; ++b)
        {
            makePeakBiquad (channel[b], fs, bandFrequencies[b], bandQ, 0.0f);
            channel[b].reset();
        }
    fadeCoef = smoothingCoefficient (0.008, sampleRate);
    std::fill (std::begin (gainDb), std::end (gainDb), 0.0f);
    std::fill (std::begin (active), std::end (active), false);
    compensationGain = 1.0f;
    reset();
}

void ContourEq::reset()
{
    for (auto& channel : bands)
        for (auto& b : channel)
            b.reset();
    startAtTargets();
}

void ContourEq::setBandGain (int band, float newGainDb)
{
    if (band < 0 || band >= numBands)
        return;
    const float gain = std::clamp (newGainDb, -12.0f, 12.0f);
    if (std::abs (gain - gainDb[band]) < 0.01f)
        return;
    gainDb[band] = gain;
    active[band] = std::abs (gain) > 0.05f;
    for (auto& channel : bands)
        makePeakBiquad (channel[band], static_cast<float> (sampleRate), bandFrequencies[band], bandQ, gain);
    updateLoudnessCompensation();
}

void ContourEq::updateLoudnessCompensation()
{
    const auto& weights = irWeighting ? loudnessWeightsWithCabinet : loudnessWeightsWithoutCabinet;
    const double fs = std::max (sampleRate, 1.0);
    double sum = 0.0, total = 0.0;
    for (int i = 0; i < kLoudnessPoints; ++i)
    {
        const UnitCircle z (kTwoPi * loudnessFrequency (i) / fs);
        double power = 1.0;
        for (int b = 0; b < numBands; ++b)
            if (active[b])
                power *= squaredMagnitude (bands[0][b], z);
        sum += weights[static_cast<size_t> (i)] * power;
        total += weights[static_cast<size_t> (i)];
    }
    const double mean = total > 0.0 ? sum / total : 0.0;
    // Takes back about half (in dB) of the weighted level change the bands make.
    compensationGain = (total > 0.0 && mean > 1.0e-20) ? static_cast<float> (std::pow (10.0, -0.265 * std::log10 (mean)))
                                                       : 1.0f;
}

void ContourEq::process (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    if (numChannels < 1 || numSamples < 1)
        return;

    const float fadeTarget = enabled ? 1.0f : 0.0f;
    if (! enabled && fadeCurrent <= 1.0e-5f)
        return;

    const bool anyActive = std::any_of (std::begin (active), std::end (active), [] (bool a) { return a; });
    float* data[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        smoothingStep (fadeCurrent, fadeTarget, fadeCoef);
        const float fade = fadeCurrent;
        for (int c = 0; c < numChannels; ++c)
        {
            const float x = data[c][i];
            float y = x;
            if (anyActive)
            {
                for (int b = 0; b < numBands; ++b)
                    if (active[b])
                        y = bands[c][b].process (y);
                y *= compensationGain;
            }
            data[c][i] = (1.0f - fade) * x + fade * y;
        }
    }
}

} // namespace zalmor::dsp
