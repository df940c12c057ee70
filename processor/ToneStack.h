#pragma once

// The amplifier's tone shaping after the captures: six fixed voicing peaks that give the amplifier its
// character, then the six tone controls (tight, low, mid, presence, high, tame) with "depth" setting the
// mid band's width, and a loudness compensation that takes back about half of the weighted level change
// the tone controls make. prepare runs with audio stopped; update and process on the audio thread.

#include "dsp/LoudnessWeights.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace zalmor
{
class ToneStack
{
public:
    ToneStack();

    // Designs the voicing peaks for the rate, resets every filter and forgets the tone settings, so the
    // next update recomputes everything.
    void prepare (double sampleRate);

    // Raw control values (kept to their ranges, non-finite ones taken as neutral); recomputes only the
    // parts whose input moved (or everything at a new rate).
    void update (float eqLow, float eqMid, float eqHigh, float tight, float tame, float presence, float depth,
                 double sampleRate) noexcept;

    // Voicing then tone filters on one channel (0 left, 1 right), in place.
    void processChannel (int channel, float* samples, int n) noexcept;

    // Both channels at once, in the lanes of one vector: the samples of processChannel on each.
    void processStereo (float* left, float* right, int n) noexcept;

    // Ramps the loudness compensation for the cabinet state across the chunk on the first numChannels.
    void applyCompensation (juce::AudioBuffer<float>& chunk, int numChannels, bool cabinetOn) noexcept;

    float getCompensation (bool cabinetOn) const noexcept { return cabinetOn ? compensationIrOn : compensationIrOff; }

    // The next chunk applies the compensation for the cabinet state without a ramp from an older one.
    void startCompensationAtTarget (bool cabinetOn) noexcept { compensationGain = getCompensation (cabinetOn); }

    // Coefficients of each tone part, in processing order, for inspection.
    enum Part { low, mid, high, tight, tame, presence, numParts };
    const juce::dsp::IIR::Coefficients<float>& getCoefficients (Part part) const noexcept { return *toneCoefficients[part]; }
    const juce::dsp::IIR::Coefficients<float>& getVoicingCoefficients (int index) const noexcept { return *voicingCoefficients[(size_t) index]; }

    static constexpr int numVoicingFilters = 6;

private:
    // Every section over the block, as JUCE's second-order IIR filter runs them, on C channels (each with
    // its own states).
    template <int C>
    static void runSections (const float* const* coefficients, std::array<float, 2>* const* states, float* const* samples,
                             int n) noexcept;
    void sectionCoefficients (const float** coefficients) const noexcept;

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    static constexpr int numSections = numVoicingFilters + numParts;

    void recomputeCompensation() noexcept;
    static void assign (Coefficients& target, const std::array<float, 6>& values) noexcept;
    static std::array<float, 6> peak (double sampleRate, double frequency, double q, float gainDb) noexcept;

    double rememberedRate = 0.0;
    float cachedLowDb = 1.0e9f, cachedMidDb = 1.0e9f, cachedHighDb = 1.0e9f, cachedTight = 1.0e9f,
          cachedTame = 1.0e9f, cachedPresenceDb = 1.0e9f, cachedDepth = 1.0e9f;
    float compensationIrOn = 1.0f, compensationIrOff = 1.0f;
    float compensationGain = 1.0f;

    std::array<Coefficients::Ptr, numParts> toneCoefficients;
    std::array<Coefficients::Ptr, numVoicingFilters> voicingCoefficients;
    // The two transposed-direct-form states of every section in processing order (the voicing peaks,
    // then the tone parts), per channel.
    std::array<std::array<std::array<float, 2>, numSections>, 2> sectionStates {};
    std::array<double, dsp::kLoudnessPoints> measurementFrequencies {};
};
} // namespace zalmor
