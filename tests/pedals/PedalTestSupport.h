/*
 * Puts pedals with different parameter lists behind one calling convention. allPedalModels gives a
 * record per model whose callables build, prepare and update a pedal through PedalBase; runPedal
 * then feeds it a signal block by block and collects the output, which harmonicDistortion can
 * measure. make hands back a pedal that is already prepared, but no helper here sets the enabled
 * flag, so a test does that itself.
 */
#pragma once

// Signals, measurements and the table of the seven pedal models shared by the pedal tests.

#include "dsp/PedalBoard.h"
#include "tests/support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace zalmor::dsp
{
// The pedal tests' view of the frame every model shares, which PedalBase keeps to itself and its models.
struct PedalProbe
{
    // Returned by mutable reference so that a test can set the fade as well as read it; the scalar
    // accessors below return copies.
    static float& fadeCurrent (PedalBase& p) { return p.fadeCurrent; }
    static float mixCurrent (const PedalBase& p) { return p.mixCurrent; }
    static float mixTarget (const PedalBase& p) { return p.mixTarget; }
    static float levelTarget (const PedalBase& p) { return p.levelTarget; }
    static std::uint64_t resetGeneration (const PedalBase& p) { return p.resetGeneration; }
    static int oversamplingFactor (const PedalBase& p) { return p.oversamplingFactor; }
    // The pedal keeps ownership, so this pointer must not be deleted or kept past the pedal, and
    // it is null while the pedal holds no oversampler.
    static const juce::dsp::Oversampling<float>* oversampler (const PedalBase& p) { return p.oversampler.get(); }
    static const DcBlocker& outputDcBlocker (const PedalBase& p, int channel) { return p.dcBlockers[channel]; }
};
} // namespace zalmor::dsp

namespace zalmor::dsp::testing
{
using zalmor::testing::amplitudeAt;
using zalmor::testing::noise;
using zalmor::testing::sine;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// One model with a uniform way to turn its drive, tone, mix and mode controls.
struct PedalModel
{
    std::string name;
    int oversamplingFactor;
    bool hasMix;   // false for the models that always run at full mix
    bool hasMode;  // false when the model has no voicing switch
    std::function<std::unique_ptr<PedalBase> (double rate, int block)> make;
    std::function<void (PedalBase&, double rate, int block)> prepare;
    // The arguments keep the same order for every model; a model with hasMix or hasMode false
    // drops that argument.
    std::function<void (PedalBase&, float drive, float tone, float mix, bool mode)> update;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in PedalModel's namespace.
inline void PrintTo (const PedalModel& model, std::ostream* os) { *os << model.name; }

inline std::vector<PedalModel> allPedalModels()
{
    auto made = [] (auto* pedal, double rate, int block)
    {
        pedal->prepare (rate, block);
        return std::unique_ptr<PedalBase> (pedal);
    };
    // The null pointer passed in carries just a type and is not dereferenced. The returned lambda
    // casts without a check, so a record's prepare, like its update, must be given the model that
    // the record belongs to.
    auto preparer = [] (auto* typeTag)
    {
        using Pedal = std::remove_pointer_t<decltype (typeTag)>;
        return [] (PedalBase& p, double rate, int block) { static_cast<Pedal&> (p).prepare (rate, block); };
    };
    // A control outside drive, tone, mix and mode stays at 0.5. Chaos sends tone to two arguments,
    // and Swole takes drive as its third argument and sets both of its switches from mode.
    return {
        { "Scream", 4, true, true,
          [=] (double r, int b) { return made (new PedalScream, r, b); },
          preparer ((PedalScream*) nullptr),
          [] (PedalBase& p, float d, float t, float m, bool mode)
          { static_cast<PedalScream&> (p).updateParameters (d, t, 0.5f, m, mode); } },
        { "Snarl", 8, true, true,
          [=] (double r, int b) { return made (new PedalSnarl, r, b); },
          preparer ((PedalSnarl*) nullptr),
          [] (PedalBase& p, float d, float t, float m, bool mode)
          { static_cast<PedalSnarl&> (p).updateParameters (d, t, 0.5f, m, mode); } },
        { "Hyper", 8, true, true,
          [=] (double r, int b) { return made (new PedalHyper, r, b); },
          preparer ((PedalHyper*) nullptr),
          [] (PedalBase& p, float d, float t, float m, bool mode)
          { static_cast<PedalHyper&> (p).updateParameters (d, t, 0.5f, m, mode); } },
        { "Chaos", 4, true, true,
          [=] (double r, int b) { return made (new PedalChaos, r, b); },
          preparer ((PedalChaos*) nullptr),
          [] (PedalBase& p, float d, float t, float m, bool mode)
          { static_cast<PedalChaos&> (p).updateParameters (d, t, t, 0.5f, m, mode); } },
        { "Merciless", 4, false, false,
          [=] (double r, int b) { return made (new PedalMerciless, r, b); },
          preparer ((PedalMerciless*) nullptr),
          [] (PedalBase& p, float d, float t, float, bool)
          { static_cast<PedalMerciless&> (p).updateParameters (d, t, 0.5f); } },
        { "ZU-Z", 4, false, true,
          [=] (double r, int b) { return made (new PedalOdx, r, b); },
          preparer ((PedalOdx*) nullptr),
          [] (PedalBase& p, float d, float t, float, bool mode)
          { static_cast<PedalOdx&> (p).updateParameters (d, t, 0.5f, 0.5f, mode); } },
        { "Swole", 8, true, true,
          [=] (double r, int b) { return made (new PedalSwole, r, b); },
          preparer ((PedalSwole*) nullptr),
          [] (PedalBase& p, float d, float t, float m, bool mode)
          { static_cast<PedalSwole&> (p).updateParameters (0.5f, t, d, m, mode, mode); } },
    };
}

// Runs a signal through the pedal in host-sized blocks, the same signal on every channel; returns
// channel 0 (and checks nothing).
inline std::vector<float> runPedal (PedalBase& pedal, const std::vector<float>& input, int numChannels = 2,
                                    int block = kBlock, std::vector<float>* secondChannel = nullptr)
{
    std::vector<float> out (input.size());
    // Sized for a one-channel run too, so a vector that came in empty is then left holding zeros.
    if (secondChannel != nullptr)
        secondChannel->resize (input.size());
    juce::AudioBuffer<float> buffer (numChannels, block);
    for (size_t start = 0; start < input.size(); start += static_cast<size_t> (block))
    {
        const int n = static_cast<int> (std::min (input.size() - start, static_cast<size_t> (block)));
        // Shrinks the last block without reallocating: 1000 samples in blocks of 512 run as 512
        // and 488.
        buffer.setSize (numChannels, n, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, n);
        // Works in place on the buffer. The pedal is not reset here, so a second runPedal
        // continues from the state the first one left.
        pedal.process (buffer);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + static_cast<long> (start));
        if (secondChannel != nullptr && numChannels > 1)
            std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n,
                       secondChannel->begin() + static_cast<long> (start));
    }
    return out;
}

// Harmonics 2 to 15 against the fundamental, over the last numSamples.
inline double harmonicDistortion (const std::vector<float>& s, double freq, int numSamples)
{
    // Sums squared amplitudes, so harmonics of 0.3 and 0.4 over a fundamental of 1 give 0.5. The
    // fifteenth harmonic stays below the 24 kHz Nyquist limit for a freq under 1600 Hz.
    double power = 0.0;
    for (int h = 2; h <= 15; ++h)
    {
        const double a = amplitudeAt (s, freq * h, numSamples, kRate);
        power += a * a;
    }
    return std::sqrt (power) / amplitudeAt (s, freq, numSamples, kRate);
}
} // namespace zalmor::dsp::testing
