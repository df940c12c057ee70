/*
 * Runs the first two channels through a chain of second-order peak filters, applies one make-up
 * gain and crossfades the result with the input. Changing a band redesigns it on both channels and
 * derives the make-up gain again from the new curve. process gathers the active bands'
 * coefficients and states into lanes, runs the block there and writes the states back, so the
 * Biquad objects carry the history between blocks. The designs depend on the sample rate and
 * prepare puts every band back to 0 dB, so gains have to be set after it.
 */
#include "dsp/ContourEq.h"

#include "dsp/LoudnessWeights.h"
#include "dsp/Quad.h"
#include "dsp/Smoothing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

// Both channels run in lanes 0 and 1 of a Quad (2 and 3 carry zeros), each lane with Biquad's operations
// (the same results).

double squaredMagnitude (const Biquad& s, const UnitCircle& z)
{
    // Numerator and denominator are evaluated at the angle w as real and imaginary parts. The
    // imaginary parts' sign is left out because squaring removes it.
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
    // The comparison is with the stored gain, not the last request, so slow drift still gets
    // through: from 0 dB, requests of 0.004 and 0.008 are dropped and 0.012 is taken.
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
    // The table choice is read only here, so a change of irWeighting has no effect until this runs
    // again.
    const auto& weights = irWeighting ? loudnessWeightsWithCabinet : loudnessWeightsWithoutCabinet;
    const double fs = std::max (sampleRate, 1.0);
    double sum = 0.0, total = 0.0;
    for (int i = 0; i < kLoudnessPoints; ++i)
    {
        const UnitCircle z (kTwoPi * loudnessFrequency (i) / fs);
        // Bands in series multiply their power responses. With no band active the power stays 1 at
        // every point, the mean is 1 and the gain comes out as 1.
        double power = 1.0;
        for (int b = 0; b < numBands; ++b)
            if (active[b])
                power *= squaredMagnitude (bands[0][b], z);
        sum += weights[static_cast<size_t> (i)] * power;
        total += weights[static_cast<size_t> (i)];
    }
    // Weighted mean of the power response. If the bands double it (+3 dB), log10 is 0.301, the
    // exponent -0.08 and the gain about 0.83, or -1.6 dB.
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
    // Skips the filters only once the fade has practically ended; until then a switched-off
    // equaliser keeps running so that it can fade.
    if (! enabled && fadeCurrent <= 1.0e-5f)
        return;

    // The active bands, in order, with both channels' coefficients and states in lanes.
    struct Section
    {
        Quad b0, b1, b2, a1, a2, s1, s2;
    };
    Section sections[numBands];
    int bandOf[numBands];
    int count = 0;
    // With one channel, lane 1 borrows channel 0's coefficients and states, but its output is
    // dropped and its states are not written back.
    const int second = numChannels > 1 ? 1 : 0;
    for (int b = 0; b < numBands; ++b)
    {
        if (! active[b])
            continue;
        const Biquad& l = bands[0][b];
        const Biquad& r = bands[second][b];
        sections[count] = { Quad { l.b0, r.b0, 0.0f, 0.0f }, Quad { l.b1, r.b1, 0.0f, 0.0f }, Quad { l.b2, r.b2, 0.0f, 0.0f },
                            Quad { l.a1, r.a1, 0.0f, 0.0f }, Quad { l.a2, r.a2, 0.0f, 0.0f }, Quad { l.s1, r.s1, 0.0f, 0.0f },
                            Quad { l.s2, r.s2, 0.0f, 0.0f } };
        bandOf[count++] = b;
    }

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const bool settled = fadeCurrent == fadeTarget;
    const float gain = compensationGain;

    for (int i = 0; i < numSamples; ++i)
    {
        if (! settled)
            smoothingStep (fadeCurrent, fadeTarget, fadeCoef);
        const float fade = fadeCurrent;
        const Quad x { left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f };
        Quad y = x;
        if (count > 0)
        {
            for (int k = 0; k < count; ++k)
            {
                auto& s = sections[k];
                // The order matters: out needs the old s1, and the new s1 needs the old s2, so s2
                // is updated last.
                const Quad out = s.b0 * y + s.s1;
                s.s1 = snapQuad (s.b1 * y - s.a1 * out + s.s2);
                s.s2 = snapQuad (s.b2 * y - s.a2 * out);
                y = out;
            }
            y *= gain;
        }
        const Quad mixed = (1.0f - fade) * x + fade * y;
        left[i] = mixed[0];
        if (right != nullptr)
            right[i] = mixed[1];
    }

    // Sections are packed, so bandOf leads back to the band: with bands 2 and 7 active, section 1
    // belongs to band 7. Without this step the next block would start from stale states.
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < numChannels; ++c)
        {
            bands[c][bandOf[k]].s1 = sections[k].s1[c];
            bands[c][bandOf[k]].s2 = sections[k].s2[c];
        }
}

} // namespace zalmor::dsp
