/*
 * Passes audio in place through twelve second-order sections in series, and separately scales it
 * by a gain that offsets part of the loudness change. prepare designs the six fixed sections and
 * zeroes the filter memory; update then turns control values into coefficients for the other six,
 * and redoes the gain when a section that counts towards it has changed. The process methods read
 * those coefficients, which both channels share, and carry each channel's own states from block to
 * block. The gain reaches the audio only through applyCompensation, so a caller runs update, then
 * the filters, then that.
 */
#include "processor/ToneStack.h"

#include "processor/GainRamp.h"

#include "dsp/Quad.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>

namespace zalmor
{
namespace
{
// Frequency in Hz, width and gain of one fixed peak. The gain is kept in decibels and goes through
// gainFactor, because JUCE's filter designs take a linear factor.
struct VoicingPeak
{
    double frequency, q;
    float gainDb;
};

// Listed in the order the sections run, which is also the order of their saved states.
constexpr VoicingPeak voicingPeaks[ToneStack::numVoicingFilters] = {
    { 60.7, 0.5, -1.068f },  { 870.8, 1.121, 2.065f },  { 1541.0, 2.0, -0.912f },
    { 3554.5, 1.51, -3.133f }, { 5700.9, 1.866, -2.942f }, { 9706.9, 0.789, 5.0f },
};

// Laid out as b0, b1, b2, a0, a1, a2, like every six-value set here. Assigning one to a
// Coefficients object divides by a0 and stores the other five, so raw coefficients are b0, b1, b2,
// a1, a2. This set passes the input through unchanged.
constexpr std::array<float, 6> identity { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

// Decibels to a linear factor: 6 gives about 1.995, and -100 or less gives exactly 0.
float gainFactor (float db) noexcept { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }

// Written as a negated "less than" so that NaN counts as moved. The cached value is the one last
// designed for, so a slow drift in tiny steps still triggers a redesign once it adds up to 0.0001.
bool moved (float value, float cached) noexcept { return ! (std::abs (value - cached) < 0.0001f); }

// A control the host left non-finite acts as its neutral setting; the rest keep to the controls' ranges,
// so no coefficient can overflow and pass an infinite sample on to the cabinet and the effects.
float sane (float value, float low, float high, float neutral) noexcept
{
    // The finite test has to come first, because std::clamp returns a NaN unchanged.
    return std::isfinite (value) ? std::clamp (value, low, high) : neutral;
}

// The processing order of the tone parts.
constexpr ToneStack::Part processingOrder[] = { ToneStack::tight, ToneStack::low,  ToneStack::mid,
                                                ToneStack::presence, ToneStack::high, ToneStack::tame };

// |H| of a second-order section at f, also above the Nyquist rate (where it folds back), without the
// framework's range assertion.
double magnitudeAt (const juce::dsp::IIR::Coefficients<float>& c, double f, double fs) noexcept
{
    // Five values with a0 already divided out, hence the literal 1.0 that starts the denominator.
    const auto* k = c.getRawCoefficients();
    const double w = juce::MathConstants<double>::twoPi * f / fs;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    const auto numerator = static_cast<double> (k[0]) + static_cast<double> (k[1]) * z1 + static_cast<double> (k[2]) * z2;
    const auto denominator = 1.0 + static_cast<double> (k[3]) * z1 + static_cast<double> (k[4]) * z2;
    return std::abs (denominator) > 0.0 ? std::abs (numerator) / std::abs (denominator) : 1.0;
}

// JUCE's flush of a filter state after each block.
void flush (float& state) noexcept { juce::dsp::util::snapToZero (state); }
} // namespace

ToneStack::ToneStack()
{
    // The coefficient objects are allocated once here and later only overwritten, so update can
    // run on the audio thread. Until the first design each section passes audio through.
    for (auto& c : toneCoefficients)
        c = new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    for (auto& c : voicingCoefficients)
        c = new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);

    // These frequencies do not depend on the sample rate, so they are filled once.
    for (int i = 0; i < dsp::kLoudnessPoints; ++i)
        measurementFrequencies[(size_t) i] = dsp::loudnessFrequency (i);
}

void ToneStack::assign (Coefficients& target, const std::array<float, 6>& values) noexcept
{
    // Same order every time, so the coefficient array is reused and nothing allocates.
    target = values;
}

// Peak design already divided by a0, so the fourth value is 1. A is the square root of the linear
// gain, which makes the gain at the centre A * A; at 0 dB, A is 1, numerator and denominator match
// and the section is neutral. The floors on A and q prevent divisions by zero.
std::array<float, 6> ToneStack::peak (double sampleRate, double frequency, double q, float gainDb) noexcept
{
    const double w = juce::MathConstants<double>::twoPi * std::max (2.0, frequency) / sampleRate;
    const double A = std::sqrt (std::max (std::pow (10.0, gainDb / 20.0), 1.0e-15));
    const double alpha = std::sin (w) * 0.5 / std::max (q, 0.001);
    const double cosW = std::cos (w);
    const double a0 = 1.0 + alpha / A;
    return { static_cast<float> ((1.0 + alpha * A) / a0), static_cast<float> (-2.0 * cosW / a0),
             static_cast<float> ((1.0 - alpha * A) / a0), 1.0f,
             static_cast<float> (-2.0 * cosW / a0),      static_cast<float> ((1.0 - alpha / A) / a0) };
}

void ToneStack::prepare (double sampleRate)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    for (size_t v = 0; v < std::size (voicingPeaks); ++v)
    {
        // The cap keeps a peak below half the sample rate: at 16000 Hz the limit is 7200, so the
        // 9706.9 Hz peak moves down to 7200.
        const auto& p = voicingPeaks[v];
        *voicingCoefficients[v] = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (
            fs, std::min (p.frequency, 0.45 * fs), p.q, gainFactor (p.gainDb));
    }

    for (auto& row : sectionStates)
        for (auto& state : row)
            state = { 0.0f, 0.0f };

    // No valid rate equals 0, so the next update sees a new rate and redesigns every part whatever
    // the cached values hold.
    rememberedRate = 0.0;
}

void ToneStack::update (float eqLow, float eqMid, float eqHigh, float tightValue, float tameValue, float presenceValue,
                        float depth, double fs) noexcept
{
    // The negated form also turns away a NaN rate.
    if (! (fs > 0.0))
        return;

    eqLow = sane (eqLow, -12.0f, 12.0f, 0.0f);
    eqMid = sane (eqMid, -12.0f, 12.0f, 0.0f);
    eqHigh = sane (eqHigh, -12.0f, 12.0f, 0.0f);
    presenceValue = sane (presenceValue, -12.0f, 12.0f, 0.0f);
    tightValue = sane (tightValue, 0.0f, 1.0f, 0.0f);
    tameValue = sane (tameValue, 0.0f, 1.0f, 0.0f);
    // The neutral depth is 0.5 because u is then 0 below, which gives the mid band no extra lift.
    depth = sane (depth, 0.0f, 1.0f, 0.5f);

    // Boost and cut scale differently: +12 becomes about +10 dB, -12 becomes -6 dB. The three EQ
    // controls are simply halved, so +12 becomes +6 dB.
    const float presenceDb = presenceValue * (presenceValue >= 0.0f ? 0.8333333f : 0.5f);
    const float lowDb = eqLow * 0.5f;
    const float midDb = eqMid * 0.5f;
    const float highDb = eqHigh * 0.5f;

    const bool all = fs != rememberedRate;
    const bool doLow = all || moved (lowDb, cachedLowDb);
    // Depth shapes the same section as the mid control, so either one triggers its redesign.
    const bool doMid = all || moved (midDb, cachedMidDb) || moved (depth, cachedDepth);
    const bool doHigh = all || moved (highDb, cachedHighDb);
    const bool doTight = all || moved (tightValue, cachedTight);
    const bool doTame = all || moved (tameValue, cachedTame);
    const bool doPresence = all || moved (presenceDb, cachedPresenceDb);
    if (! (doLow || doMid || doHigh || doTight || doTame || doPresence))
        return;

    // Set before any design work because recomputeCompensation evaluates the filters at this rate.
    rememberedRate = fs;
    // Upper limit for corner frequencies, just under half the rate, where the designs break down.
    // At 8000 Hz it is 3920, which pulls the 5000 Hz presence band down.
    const double r = 0.49 * fs;

    if (doLow)
    {
        assign (*toneCoefficients[low], juce::dsp::IIR::ArrayCoefficients<float>::makeLowShelf (
                                            fs, std::min (r, 190.0), 0.65, gainFactor (lowDb)));
        cachedLowDb = lowDb;
    }

    if (doMid)
    {
        const double u = depth - 0.5;
        // Depth 0.5 gives 0.17 and depth 1 gives 1.02. Depth 0 would give about 0.028 and is held
        // at 0.15, as is every depth below roughly 0.465.
        const double q = std::clamp (0.17 * std::pow (6.0, 2.0 * u), 0.15, 2.0);
        // With the mid control at zero, "depth" also lifts or cuts the band by up to 3 dB.
        const float db = std::abs (midDb) >= 0.0001f ? midDb : midDb + static_cast<float> (6.0 * u);
        assign (*toneCoefficients[mid], peak (fs, std::min (r, 630.0), q, db));
        cachedMidDb = midDb;
        cachedDepth = depth;
    }

    if (doHigh)
    {
        assign (*toneCoefficients[high], juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (
                                             fs, std::min (r, 850.0), 0.707, gainFactor (highDb)));
        cachedHighDb = highDb;
    }

    if (doPresence)
    {
        assign (*toneCoefficients[presence], peak (fs, std::min (r, 5000.0), 0.39, presenceDb));
        cachedPresenceDb = presenceDb;
    }

    if (doTight)
    {
        // At zero the section is bypassed outright, since even the lowest corner of 30 Hz would
        // remove some bass.
        if (tightValue > 0.0001f)
        {
            // Second-order high-pass whose corner rises with the control: 0.5 gives 165 Hz, 1
            // gives 300 Hz.
            const double fc = std::min (std::max (30.0 + 270.0 * tightValue, 20.0), r);
            const double v = std::tan (juce::MathConstants<double>::pi * fc / fs);
            const double k = 1.0 / (1.0 + 1.4285715 * v + v * v);
            assign (*toneCoefficients[tight], { static_cast<float> (k), static_cast<float> (-2.0 * k),
                                                static_cast<float> (k), 1.0f,
                                                static_cast<float> (2.0 * k * (v * v - 1.0)),
                                                static_cast<float> (k * (1.0 - 1.4285715 * v + v * v)) });
        }
        else
        {
            assign (*toneCoefficients[tight], identity);
        }
        cachedTight = tightValue;
    }

    if (doTame)
    {
        if (tameValue > 0.0001f)
        {
            // Second-order low-pass whose corner falls linearly from half the rate to 2500 Hz. At
            // 48000 Hz, 0.5 gives 24000 - 21500 * 0.5 = 13250 Hz. Very small settings land above r
            // and are capped, which keeps the tangent's argument below a quarter turn.
            double fc = 0.5 * fs - (0.5 * fs - 2500.0) * tameValue;
            if (! std::isfinite (fc))
                fc = std::min (r, 2500.0);
            fc = std::min (std::max (fc, 250.0), r);
            const double v = 1.0 / std::tan (juce::MathConstants<double>::pi * fc / fs);
            const double k = 1.0 / (1.0 + 1.4285715 * v + v * v);
            assign (*toneCoefficients[tame], { static_cast<float> (k), static_cast<float> (2.0 * k),
                                               static_cast<float> (k), 1.0f,
                                               static_cast<float> (2.0 * k * (1.0 - v * v)),
                                               static_cast<float> (k * (1.0 - 1.4285715 * v + v * v)) });
        }
        else
        {
            assign (*toneCoefficients[tame], identity);
        }
        cachedTame = tameValue;
    }

    // Tight and tame are absent because the compensation does not measure them. A new rate sets
    // all four of these flags, so it is covered too.
    if (doLow || doMid || doHigh || doPresence)
        recomputeCompensation();
}

// Averages the combined power response of the four measured parts over the loudness frequencies,
// once with each weight set, so that switching the cabinet only picks a stored result. The voicing
// peaks are left out, so their level stays uncompensated.
void ToneStack::recomputeCompensation() noexcept
{
    double sumOn = 0.0, sumOff = 0.0, totalOn = 0.0, totalOff = 0.0;
    for (int i = 0; i < dsp::kLoudnessPoints; ++i)
    {
        const double f = measurementFrequencies[(size_t) i];
        double h = 1.0;
        for (auto part : { low, mid, presence, high })
            h *= magnitudeAt (*toneCoefficients[part], f, rememberedRate);
        const double power = h * h;
        const double wOn = dsp::loudnessWeightsWithCabinet[(size_t) i];
        const double wOff = dsp::loudnessWeightsWithoutCabinet[(size_t) i];
        sumOn += wOn * power;
        sumOff += wOff * power;
        totalOn += wOn;
        totalOff += wOff;
    }

    const auto compensation = [] (double sum, double total)
    {
        if (! (total > 0.0))
            return 1.0f;
        const double mean = sum / total;
        if (! (mean > 1.0e-20))
            return 1.0f;
        // The mean is a power ratio, so the exponent takes back 0.53 of the change in decibels. A
        // weighted rise of 6 dB has a mean near 3.98 and gives a factor near 0.69, about -3.2 dB.
        return static_cast<float> (std::pow (10.0, -0.265 * std::log10 (mean)));
    };
    compensationIrOn = compensation (sumOn, totalOn);
    compensationIrOff = compensation (sumOff, totalOff);
}

// Works for any n of at least 1, including blocks shorter than the cascade. Coefficients and
// states are both indexed by position in the cascade, not by Part.
template <int C>
void ToneStack::runSections (const float* const* coefficients, std::array<float, 2>* const* states, float* const* samples,
                             int n) noexcept
{
    // output = b0 x + s1; s1 = b1 x - a1 output + s2; s2 = b2 x - a2 output, section after section, and the
    // states flushed once at the end of the block. The cascade runs as a wavefront: lane j of a channel's
    // quad q runs section 4q + j on sample i - (4q + j), so every section of both channels takes one step
    // per sample, each lane with the section's own operations in their order. The first and last steps of
    // a block run only the lanes whose sample lies inside it; the others keep their states.
    using dsp::Quad;
    using dsp::QuadMask;
    static_assert (numSections % 4 == 0, "the sections fill whole quads");
    constexpr int Q = numSections / 4, depth = numSections - 1;
    Quad b0[Q], b1[Q], b2[Q], a1[Q], a2[Q], s1[C][Q], s2[C][Q], previous[C][Q];
    QuadMask section[Q];
    for (int q = 0; q < Q; ++q)
    {
        for (int j = 0; j < 4; ++j)
        {
            const float* k = coefficients[4 * q + j];
            b0[q][j] = k[0];
            b1[q][j] = k[1];
            b2[q][j] = k[2];
            a1[q][j] = k[3];
            a2[q][j] = k[4];
            section[q][j] = 4 * q + j;
            for (int c = 0; c < C; ++c)
            {
                s1[c][q][j] = states[c][4 * q + j][0];
                s2[c][q][j] = states[c][4 * q + j][1];
            }
        }
        for (int c = 0; c < C; ++c)
            previous[c][q] = Quad {};
    }

    const auto step = [&] (int i, auto partial)
    {
        for (int c = 0; c < C; ++c)
        {
            // Each lane takes the output its section's predecessor gave one step earlier.
            Quad x[Q];
            // Past the end of the block the input is a zero that never reaches a state, because
            // the mask excludes those samples.
            const Quad input { i < n ? samples[c][i] : 0.0f, 0.0f, 0.0f, 0.0f };
            x[0] = __builtin_shufflevector (previous[c][0], input, 4, 0, 1, 2);
            // Index 7 picks the last lane of the quad before, so section 4 follows section 3.
            // Every x is built before the next loop overwrites previous.
            for (int q = 1; q < Q; ++q)
                x[q] = __builtin_shufflevector (previous[c][q], previous[c][q - 1], 7, 0, 1, 2);
            for (int q = 0; q < Q; ++q)
            {
                const Quad y = (b0[q] * x[q]) + s1[c][q];
                const Quad next1 = (b1[q] * x[q]) - (a1[q] * y) + s2[c][q];
                const Quad next2 = (b2[q] * x[q]) - (a2[q] * y);
                if constexpr (decltype (partial)::value)
                {
                    // With i = 2 the first quad gets samples 2, 1, 0 and -1, so its first three
                    // lanes advance and the fourth keeps its state.
                    const QuadMask sample = i - section[q];
                    const QuadMask inside = (sample >= 0) & (sample < n);
                    s1[c][q] = inside ? next1 : s1[c][q];
                    s2[c][q] = inside ? next2 : s2[c][q];
                }
                else
                {
                    s1[c][q] = next1;
                    s2[c][q] = next2;
                }
                // Stored even for lanes outside the block. The next section reads the value one
                // step later, for the same sample number, so it is masked out there as well.
                previous[c][q] = y;
            }
            // The last section lags the input by depth samples. Writing at i - depth is what
            // allows in-place work, since that sample was read eleven steps earlier.
            if (i >= depth)
                samples[c][i - depth] = previous[c][Q - 1][3];
        }
    };
    // Takes n + depth steps in all: for n = 64, 11 partial, 53 full and 11 partial. For n = 4 the
    // middle loop is skipped and 15 partial steps run, which is why the mask checks both ends even
    // during the lead-in.
    int i = 0;
    for (; i < depth; ++i)
        step (i, std::true_type {});
    for (; i < n; ++i)
        step (i, std::false_type {});
    for (; i < n + depth; ++i)
        step (i, std::true_type {});

    for (int c = 0; c < C; ++c)
        for (int q = 0; q < Q; ++q)
            for (int j = 0; j < 4; ++j)
            {
                // Copied out of the lanes first because flush needs a reference to a plain float.
                float v1 = s1[c][q][j], v2 = s2[c][q][j];
                flush (v1);
                flush (v2);
                states[c][4 * q + j] = { v1, v2 };
            }
}

// Fills numSections pointers. Tone coefficients are stored by Part but run in processingOrder, and
// the saved states follow that running order, so reordering one means reordering the other.
void ToneStack::sectionCoefficients (const float** coefficients) const noexcept
{
    for (int v = 0; v < numVoicingFilters; ++v)
        coefficients[v] = voicingCoefficients[static_cast<size_t> (v)]->getRawCoefficients();
    int k = numVoicingFilters;
    for (auto part : processingOrder)
        coefficients[k++] = toneCoefficients[part]->getRawCoefficients();
}

// Continues the same states as processStereo, so a caller may switch between them from block to
// block, but running both on one block would advance the filters twice.
void ToneStack::processChannel (int channel, float* samples, int n) noexcept
{
    if (samples == nullptr || n < 1)
        return;
    const float* coefficients[numSections];
    sectionCoefficients (coefficients);
    std::array<float, 2>* states[2] = { sectionStates[channel > 0 ? 1 : 0].data(), nullptr };
    float* channels[2] = { samples, nullptr };
    runSections<1> (coefficients, states, channels, n);
}

void ToneStack::processStereo (float* left, float* right, int n) noexcept
{
    // If either pointer is null, neither channel is processed.
    if (left == nullptr || right == nullptr || n < 1)
        return;
    const float* coefficients[numSections];
    sectionCoefficients (coefficients);
    std::array<float, 2>* states[2] = { sectionStates[0].data(), sectionStates[1].data() };
    float* channels[2] = { left, right };
    runSections<2> (coefficients, states, channels, n);
}

void ToneStack::applyCompensation (juce::AudioBuffer<float>& chunk, int numChannels, bool cabinetOn) noexcept
{
    const float target = getCompensation (cabinetOn);
    for (int c = 0; c < std::min (numChannels, chunk.getNumChannels()); ++c)
        applyGainRamp (chunk.getWritePointer (c), chunk.getNumSamples(), compensationGain, target);
    // Updated after the loop so that every channel ramps from the same starting gain. The next
    // chunk starts where this one ended, which avoids a jump when the tone or the cabinet state
    // changes.
    compensationGain = target;
}
} // namespace zalmor
