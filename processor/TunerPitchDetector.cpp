/*
 * Turns tuner input into a frequency, a note and a cents offset. prepare derives every size from
 * the sample rate and has to run first: until then frameLength is 0 and analyse returns without
 * publishing. analyse feeds the filtered, decimated input into the ring, and once the ring is full
 * and a hop has passed it unrolls the ring into frame and hands that to detectTunerPitch. The
 * result reaches the editor through TunerResults, with 0 Hz and note -1 meaning no pitch.
 * Position, fill and filter state persist between chunks until restart asks for a fresh start.
 */
#include "processor/TunerPitchDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace zalmor
{
void TunerResults::publish (float hz, int note, float centsValue) noexcept
{
    // Three separate relaxed exchanges: a reader may catch the new frequency beside the old note
    // for a moment.
    frequencyHz.exchange (hz, std::memory_order_relaxed);
    midiNote.exchange (note, std::memory_order_relaxed);
    cents.exchange (centsValue, std::memory_order_relaxed);
}

void TunerPitchDetector::Section::design (double sampleRate, double frequency, double q)
{
    const auto c = juce::IIRCoefficients::makeLowPass (sampleRate, frequency, q);
    b0 = c.coefficients[0];
    b1 = c.coefficients[1];
    b2 = c.coefficients[2];
    a1 = c.coefficients[3];
    a2 = c.coefficients[4];
    reset();
}

float TunerPitchDetector::Section::process (float in) noexcept
{
    float out = b0 * in + s1;
    // Flushing before the states are updated lets the feedback decay to exact zero in silence
    // instead of lingering in denormals.
    if (std::abs (out) <= 1.0e-8f)
        out = 0.0f;
    s1 = b1 * in - a1 * out + s2;
    s2 = b2 * in - a2 * out;
    return out;
}

void TunerPitchDetector::prepare (double sampleRate)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Truncation keeps the decimated rate from falling below 12 kHz when fs is above it: 44100 Hz
    // gives 3.675, so 3, and a rate of 14700 Hz. The lags then run from 14 to 386, the frame is
    // 882 samples and the hop 294.
    decimation = std::max (1, static_cast<int> (fs * 8.333333333333333e-05));
    decimatedRate = fs / decimation;

    // A fourth-order Butterworth low-pass at 1800 Hz (0.2 fs at very low rates).
    const double cutoff = std::min (0.2 * fs, 1800.0);
    lowPass1.design (fs, cutoff, 0.5411961);
    lowPass2.design (fs, cutoff, 1.3065630);

    minLag = std::max (2, static_cast<int> (0.001 * decimatedRate));
    maxLag = static_cast<int> (decimatedRate * 0.02631578947368421);
    frameLength = std::max (2 * maxLag + 32, static_cast<int> (0.06 * decimatedRate));

    ring.assign ((size_t) frameLength, 0.0f);
    frame.assign ((size_t) frameLength, 0.0f);
    nsdf.assign ((size_t) maxLag + 2, 0.0f);
    hop = std::max (1, static_cast<int> (0.02 * decimatedRate));
    clearAnalysis();
    primed = false;
}

void TunerPitchDetector::clearAnalysis() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    ringWritePosition = 0;
    decimationCounter = 0;
    ringFill = 0;
    samplesSinceAnalysis = 0;
    lowPass1.reset();
    lowPass2.reset();
}

// Only drops the flag, so it is cheap to call for chunk after chunk; the clearing itself waits for
// the next analyse.
void TunerPitchDetector::restart (TunerResults& results) noexcept
{
    primed = false;
    results.publishNothing();
}

void TunerPitchDetector::analyse (const float* const* channels, int numChannels, int n, TunerResults& results) noexcept
{
    if (! primed)
    {
        clearAnalysis();
        primed = true;
    }

    if (frameLength < 1 || numChannels < 1 || n < 1)
        return;

    const float scale = 1.0f / static_cast<float> (std::max (1, numChannels));
    for (int k = 0; k < n; ++k)
    {
        float sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][k];

        const float v = lowPass2.process (lowPass1.process (scale * sum));

        // Every decimation-th filtered sample is kept; the two sections are the only anti-alias filter.
        if (++decimationCounter >= decimation)
        {
            decimationCounter = 0;
            ring[(size_t) ringWritePosition] = v;
            ringWritePosition = (ringWritePosition + 1) % frameLength;
            ringFill = std::min (ringFill + 1, frameLength);
            ++samplesSinceAnalysis;
        }
    }

    if (ringFill < frameLength || samplesSinceAnalysis < hop)
        return;

    // The remainder carries over, so chunk sizes do not stretch the hop: 300 samples with a hop of
    // 294 leave 6. Several hops inside one chunk still give one analysis.
    samplesSinceAnalysis %= hop;
    // In a full ring the next position to be overwritten holds the oldest sample, so the two
    // copies put the frame in time order.
    const auto oldest = ring.begin() + ringWritePosition;
    std::copy (oldest, ring.end(), frame.begin());
    std::copy (ring.begin(), oldest, frame.begin() + (ring.end() - oldest));

    const float f = detectTunerPitch (frame.data(), frameLength);
    if (f > 0.0f)
    {
        // The factor is 1/440 and note 69 is A at 440 Hz. For 442 Hz the semitones are about 0.08,
        // the note is 69 and the cents about 7.9.
        const float semitones = 12.0f * std::log2 (f * 0.0022727272f);
        const int note = static_cast<int> (std::roundf (semitones + 69.0f));
        const float reference = 440.0f * std::exp2 (static_cast<float> (note - 69) * 0.083333336f);
        results.publish (f, note, 1200.0f * std::log2 (f / reference));
    }
    else
    {
        results.publishNothing();
    }
}

float TunerPitchDetector::detectTunerPitch (const float* x, int length) noexcept
{
    const int K = std::min (length - 1, maxLag);
    const int m = std::max (2, minLag);
    if (x == nullptr || K < m + 2 || static_cast<int> (nsdf.size()) <= K)
        return 0.0f;

    double energy = 0.0;
    for (int i = 0; i < length; ++i)
        energy += static_cast<double> (x[i]) * x[i];
    if (std::sqrt (energy / std::max (1, length)) < 0.003)
        return 0.0f; // too quiet to tell

    for (int tau = 0; tau <= K; ++tau)
    {
        double r = 0.0, e = 0.0;
        for (int i = 0; i < length - tau; ++i)
        {
            const double a = x[i], b = x[i + tau];
            r += a * b;
            e += a * a + b * b;
        }
        // Dividing by the energy of the same overlap keeps values within -1 to 1, so long lags
        // with fewer products are not marked down.
        nsdf[(size_t) tau] = e > 1.0e-12 ? static_cast<float> (2.0 * r / e) : 0.0f;
    }

    if (! (m + 1 < K))
        return 0.0f;

    // Strict on the left only, so a flat top counts once, at its left edge. It reads both
    // neighbours, hence loops that end at K - 1.
    const auto isPeak = [this] (int tau)
    { return nsdf[(size_t) tau] > nsdf[(size_t) tau - 1] && nsdf[(size_t) tau] >= nsdf[(size_t) tau + 1]; };

    float highest = 0.0f;
    for (int tau = m + 1; tau <= K - 1; ++tau)
        if (isPeak (tau))
            highest = std::max (highest, nsdf[(size_t) tau]);

    if (highest < 0.4f)
        return 0.0f; // no clear periodicity

    // The first peak close to the highest is the period; later ones are its multiples.
    for (int tau = m + 1; tau <= K - 1; ++tau)
    {
        // With peaks of 0.95 at lag 100 and 0.97 at lag 200 the limit is 0.873, so lag 100 wins;
        // taking the highest would report an octave too low.
        if (! isPeak (tau) || nsdf[(size_t) tau] < 0.9f * highest)
            continue;

        const double a = nsdf[(size_t) tau - 1], b = nsdf[(size_t) tau], c = nsdf[(size_t) tau + 1];
        const double h = a - 2.0 * b + c;
        double period = tau;
        if (std::abs (h) > 1.0e-9)
        {
            // Vertex of the parabola through the three points: 0.90, 0.98, 0.94 give h = -0.12 and
            // a shift of 0.17 towards the higher neighbour.
            const double shift = 0.5 * (a - c) / h;
            if (shift > -1.0 && shift < 1.0)
                period += shift;
        }
        return period >= 1.0 ? static_cast<float> (decimatedRate / period) : 0.0f;
    }
    return 0.0f;
}
} // namespace zalmor
