#include "NoiseGate.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

// Every expression below keeps the order and grouping of the gate this one reproduces bit for bit;
// rewriting any of them algebraically changes the last bits of the output.

namespace dsp
{
namespace noise_gate
{
namespace
{
// Detector limits: -120 dB (10^-12, computed as the power it stands for) and +30 dB.
const double kMinPower = std::pow(10.0, -120.0 / 10.0);
constexpr double kMaxPower = 1000.0;
constexpr double kFloorLevelDb = -120.0;

// lo if v < lo, else hi if hi < v, else v: a NaN passes through.
inline double clampValue(double v, double lo, double hi)
{
    if (v < lo)
        return lo;
    if (hi < v)
        return hi;
    return v;
}

// Quadratic expander target (dB) for a level L (dB).
inline double targetReduction(double level, double threshold, double ratio)
{
    if (level < threshold)
    {
        const double below = level - threshold;
        return ((-ratio) * below) * below;
    }
    return 0.0;
}

// Grow-only channels x frames storage.
void growStorage(std::vector<std::vector<double>>& storage, size_t numChannels, size_t numFrames)
{
    if (storage.size() < numChannels)
        storage.resize(numChannels);
    const size_t length = std::max(numFrames, storage.empty() ? size_t{0} : storage.front().size());
    for (auto& channel : storage)
        if (channel.size() < length)
            channel.resize(length);
}
} // namespace

TriggerParams::TriggerParams(double time, double threshold, double ratio, double openTime, double holdTime,
                             double closeTime)
    : mTime(time), mThreshold(threshold), mRatio(ratio), mOpenTime(openTime), mHoldTime(holdTime),
      mCloseTime(closeTime)
{
}

Trigger::Trigger() : mParams(0.05, -60.0, 1.5, 0.002, 0.05, 0.05) {}

void Trigger::AddListener(Gain* gain)
{
    if (gain != nullptr && std::find(mListeners.begin(), mListeners.end(), gain) == mListeners.end())
        mListeners.push_back(gain);
}

void Trigger::ResetChannels(size_t numChannels, double maxReduction)
{
    if (mPower.size() < numChannels)
    {
        mPower.resize(numChannels);
        mReduction.resize(numChannels);
        mMode.resize(numChannels);
        mHoldSeconds.resize(numChannels);
    }
    for (size_t c = 0; c < numChannels; ++c)
    {
        mPower[c] = kMinPower;
        mReduction[c] = maxReduction;
        mMode[c] = Mode::Moving;
        mHoldSeconds[c] = 0.0;
    }
}

double** Trigger::Process(double** inputs, size_t numChannels, size_t numFrames)
{
    const double time = mParams.GetTime();
    const double threshold = mParams.GetThreshold();
    const double ratio = mParams.GetRatio();
    const double holdTime = mParams.GetHoldTime();

    const double alpha = std::pow(0.5, 1.0 / (time * mSampleRate));
    const double beta = 1.0 - alpha;
    const double dt = 1.0 / mSampleRate;
    const double maxReduction = targetReduction(kFloorLevelDb, threshold, ratio);
    const double maxOpenStep = ((-maxReduction) / mParams.GetOpenTime()) * dt;
    const double maxCloseStep = (maxReduction / mParams.GetCloseTime()) * dt;
    // A power this far above the threshold's is above it in dB too, whatever the rounding of the
    // logarithm (about 4e-9 dB of margin): such samples need no logarithm to be compared.
    const double surelyAbove = std::pow(10.0, threshold / 10.0) * (1.0 + 1.0e-9);

    if (numChannels != mLastNumChannels)
        ResetChannels(numChannels, maxReduction);

    growStorage(mGainReduction, numChannels, numFrames);
    if (mGainReductionPointers.size() < mGainReduction.size())
        mGainReductionPointers.resize(mGainReduction.size());
    mLastNumChannels = numChannels;
    mLastNumFrames = numFrames;

    for (size_t c = 0; c < numChannels; ++c)
    {
        const double* x = inputs[c];
        double* gr = mGainReduction[c].data();
        mGainReductionPointers[c] = gr;
        double power = mPower[c];
        double reduction = mReduction[c];
        Mode mode = mMode[c];
        double held = mHoldSeconds[c];
        // The last logarithm taken, for a power that repeats (a settled detector on silence).
        double loggedPower = -1.0, loggedLevel = 0.0;

        const auto measure = [&](size_t s) {
            const double sample = x[s];
            const double nextPower = clampValue(alpha * power + beta * (sample * sample), kMinPower, kMaxPower);
            // A NaN sample would poison the detector for good and leave the gate open forever;
            // it is skipped instead, so gating resumes with the first sane sample.
            if (!std::isnan(nextPower))
                power = nextPower;
        };

        bool measuredAhead = false;
        for (size_t s = 0; s < numFrames; ++s)
        {
            if (!measuredAhead)
                measure(s);
            measuredAhead = false;
            // While the level is surely above the threshold (a note being played) and the reduction rests
            // where the branches below would leave it (holding, or moving with a step towards 0 too small to
            // change it, where the opening halves of the last steps flush to zero), every sample takes that
            // reduction: only the detector runs, until the level falls.
            if (power >= surelyAbove)
            {
                bool resting = mode == Mode::Holding;
                if (resting)
                {
                    reduction = 0.0;
                    held = 0.0;
                }
                else
                    resting = reduction == 0.0
                              || (reduction < 0.0 && clampValue(0.5 * (0.0 - reduction), 0.0, maxOpenStep) == 0.0);
                if (resting)
                {
                    const double rest = reduction;
                    gr[s] = rest;
                    while (++s < numFrames)
                    {
                        measure(s);
                        if (!(power >= surelyAbove))
                            break;
                        gr[s] = rest;
                    }
                    if (s == numFrames)
                        break;
                }
            }
            const bool above = power >= surelyAbove;
            if (!above && power != loggedPower)
            {
                loggedPower = power;
                loggedLevel = 10.0 * std::log10(power);
            }
            const double level = loggedLevel;
            const bool below = !above && level < threshold;

            if (mode == Mode::Holding)
            {
                gr[s] = 0.0;
                reduction = 0.0;
                if (below)
                {
                    held += dt;
                    if (held >= holdTime)
                        mode = Mode::Moving;
                }
                else
                    held = 0.0;
            }
            else
            {
                const double before = reduction;
                const double target = below ? targetReduction(level, threshold, ratio) : 0.0;
                if (target > reduction)
                {
                    const double step = clampValue(0.5 * (target - reduction), 0.0, maxOpenStep);
                    reduction += step;
                    if (reduction >= 0.0)
                    {
                        reduction = 0.0;
                        mode = Mode::Holding;
                        held = 0.0;
                    }
                }
                else if (target < reduction)
                {
                    const double step = clampValue(0.5 * (target - reduction), maxCloseStep, 0.0);
                    reduction += step;
                    if (reduction < maxReduction)
                        reduction = maxReduction;
                }
                gr[s] = reduction;
                // Settled below the threshold (a closed gate on silence, or a held quiet level): the step left
                // every state as it was, so while the detector repeats the same power each sample takes the
                // same reduction.
                if (!above && mode == Mode::Moving && reduction == before)
                {
                    while (++s < numFrames)
                    {
                        measure(s);
                        if (power != loggedPower)
                        {
                            measuredAhead = true;
                            --s;
                            break;
                        }
                        gr[s] = reduction;
                    }
                }
            }
        }

        mPower[c] = power;
        mReduction[c] = reduction;
        mMode[c] = mode;
        mHoldSeconds[c] = held;
    }

    for (Gain* gain : mListeners)
        gain->ReceiveGainReduction(mGainReductionPointers.data(), numChannels, numFrames);

    return DSP::Process(inputs, numChannels, numFrames);
}

std::vector<std::vector<double>> Trigger::GetGainReduction() const
{
    std::vector<std::vector<double>> copy(mLastNumChannels);
    for (size_t c = 0; c < mLastNumChannels; ++c)
        copy[c].assign(mGainReduction[c].begin(), mGainReduction[c].begin() + static_cast<std::ptrdiff_t>(mLastNumFrames));
    return copy;
}

void Gain::SetGainReductionDB(const std::vector<std::vector<double>>& gainReductionDB)
{
    const size_t numChannels = gainReductionDB.size();
    const size_t numFrames = numChannels > 0 ? gainReductionDB.front().size() : 0;
    for (const auto& channel : gainReductionDB)
        if (channel.size() != numFrames)
            throw std::runtime_error("Gain reduction channels differ in length");
    std::vector<const double*> pointers(numChannels);
    for (size_t c = 0; c < numChannels; ++c)
        pointers[c] = gainReductionDB[c].data();
    ReceiveGainReduction(pointers.data(), numChannels, numFrames);
}

void Gain::ReceiveGainReduction(const double* const* reduction, size_t numChannels, size_t numFrames)
{
    growStorage(mGainReduction, numChannels, numFrames);
    for (size_t c = 0; c < numChannels; ++c)
        std::copy(reduction[c], reduction[c] + numFrames, mGainReduction[c].begin());
    mNumChannels = numChannels;
    mNumFrames = numFrames;
}

double** Gain::Process(double** inputs, size_t numChannels, size_t numFrames)
{
    if (mNumChannels == 0)
        throw std::runtime_error("Noise gate gain has no gain reduction yet: expected a trigger call with at "
                                 "least one channel first");
    if (numChannels != mNumChannels)
        throw std::runtime_error("Noise gate gain expected " + std::to_string(mNumChannels) + " channels, got " +
                                 std::to_string(numChannels));
    if (numFrames != mNumFrames)
        throw std::runtime_error("Noise gate gain expected " + std::to_string(mNumFrames) + " frames, got " +
                                 std::to_string(numFrames));

    PrepareBuffers(numChannels, numFrames);
    double** outputs = GetOutputPointers();
    for (size_t c = 0; c < numChannels; ++c)
    {
        const double* x = inputs[c];
        const double* gr = mGainReduction[c].data();
        double* y = outputs[c];
        // A reduction that repeats (fully open or fully closed) needs no new power of ten.
        double lastReduction = 0.0, lastGain = 1.0;
        for (size_t s = 0; s < numFrames; ++s)
        {
            if (gr[s] != lastReduction)
            {
                lastReduction = gr[s];
                lastGain = std::pow(10.0, gr[s] / 10.0);
            }
            y[s] = lastGain * x[s];
        }
    }
    return outputs;
}
} // namespace noise_gate
} // namespace dsp
