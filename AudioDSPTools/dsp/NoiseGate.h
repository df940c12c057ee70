// Noise gate in two halves: a Trigger that follows the level of each channel and computes a gain
// reduction per sample, and a Gain that applies the reduction it was handed. SetParams and
// SetSampleRate only store values and may run on the audio thread between blocks; AddListener runs
// while setting up. Both Process calls run on the audio thread and allocate only when a block has
// more channels or frames than any before it.
#pragma once

#include <cstddef>
#include <vector>

#include "dsp.h"

namespace dsp
{
namespace noise_gate
{
class Gain;

// Plain value holder: times in seconds, threshold in dB of mean-square power, ratio in dB of
// reduction per squared dB below the threshold.
class TriggerParams
{
public:
    TriggerParams(double time, double threshold, double ratio, double openTime, double holdTime,
                  double closeTime);

    double GetTime() const { return mTime; }
    double GetThreshold() const { return mThreshold; }
    double GetRatio() const { return mRatio; }
    double GetOpenTime() const { return mOpenTime; }
    double GetHoldTime() const { return mHoldTime; }
    double GetCloseTime() const { return mCloseTime; }

private:
    double mTime;
    double mThreshold;
    double mRatio;
    double mOpenTime;
    double mHoldTime;
    double mCloseTime;
};

class Trigger : public DSP
{
public:
    Trigger();

    // Only store the values: the running state carries on and the next Process call uses them.
    void SetParams(const TriggerParams& params) { mParams = params; }
    void SetSampleRate(double sampleRate) { mSampleRate = sampleRate; }

    // Registering the same gain twice has no effect. Not for the audio thread.
    void AddListener(Gain* gain);

    // Audio thread. Computes the gain reduction of every sample, hands it to every listener and
    // returns an unmodified copy of the input. A channel count other than the previous call's
    // starts every channel again from fully closed.
    double** Process(double** inputs, size_t numChannels, size_t numFrames) override;

    // Copies of the gain reduction (dB) of the last call, channels x frames. These allocate.
    std::vector<std::vector<double>> GetGainReduction() const;
    std::vector<std::vector<double>> GetGainReductionDB() const { return GetGainReduction(); }

private:
    enum class Mode
    {
        Moving,
        Holding
    };

    void ResetChannels(size_t numChannels, double maxReduction);

    TriggerParams mParams;
    double mSampleRate = 0.0;

    size_t mLastNumChannels = 0;
    std::vector<double> mPower;
    std::vector<double> mReduction;
    std::vector<Mode> mMode;
    std::vector<double> mHoldSeconds;

    // Grow-only storage; the last call used mLastNumChannels x mLastNumFrames of it.
    std::vector<std::vector<double>> mGainReduction;
    std::vector<const double*> mGainReductionPointers;
    size_t mLastNumFrames = 0;

    std::vector<Gain*> mListeners;
};

class Gain : public DSP
{
public:
    Gain() = default;

    // Stores a copy of a channels x frames gain reduction array (dB).
    void SetGainReductionDB(const std::vector<std::vector<double>>& gainReductionDB);

    // Audio thread. Returns the input scaled by 10^(reduction / 10). The channel and frame counts
    // must be those of the reduction held; otherwise std::runtime_error.
    double** Process(double** inputs, size_t numChannels, size_t numFrames) override;

private:
    friend class Trigger;

    // The trigger's hand-off: copies without allocating once the storage is large enough.
    void ReceiveGainReduction(const double* const* reduction, size_t numChannels, size_t numFrames);

    std::vector<std::vector<double>> mGainReduction;
    size_t mNumChannels = 0;
    size_t mNumFrames = 0;
};
} // namespace noise_gate
} // namespace dsp
