/*
 * Shifts up to two channels in place through a PitchShiftEngine and blends its output with the dry
 * input by a ramped wet gain. The setters only store the wanted settings; process compares them
 * with the running state and moves through hold, fade-in, fully wet and fade-out sample by sample.
 * prepare and reset skip that sequence and settle at once. Until the engine is prepared, process
 * leaves the audio untouched. Everything lives in one State, which a move leaves null, so the
 * methods check for it.
 */
#include "dsp/TransposeShifter.h"

#include "dsp/PitchShiftEngine.h"

#include <algorithm>
#include <cmath>

namespace zalmor::dsp
{

double clampShifterSampleRate (double sampleRate)
{
    // A NaN compares false with both limits and would pass through std::clamp, so it is caught
    // first. Zero or a negative rate ends up at 8000.
    if (! std::isfinite (sampleRate))
        return 48000.0;
    return std::clamp (sampleRate, 8000.0, 768000.0);
}

struct TransposeShifter::State
{
    PitchShiftEngine engine;
    int semitones = 0;
    bool enabled = false;
    // Copy of active taken at block ends and restarts; this is what isActive reports.
    bool wasActive = false;
    // True while the engine is being run, which outlasts enabled until the fade-out reaches zero.
    bool active = false;
    int holdRemaining = 0;
    int holdLength = 0;
    float wet = 0.0f;
    float wetStep = 1.0f / 960.0f;
};

TransposeShifter::TransposeShifter() : state (std::make_unique<State>()) {}
// Defaulted here because unique_ptr needs the complete State to destroy it.
TransposeShifter::~TransposeShifter() = default;
TransposeShifter::TransposeShifter (TransposeShifter&&) noexcept = default;
TransposeShifter& TransposeShifter::operator= (TransposeShifter&&) noexcept = default;

void TransposeShifter::prepare (double sampleRate, int /*maxBlockSize*/, int channels)
{
    if (state == nullptr)
        state = std::make_unique<State>();

    // The engine itself refuses a non-finite or non-positive rate and stays unprepared.
    state->engine.prepare (sampleRate, channels);

    const double fs = clampShifterSampleRate (sampleRate);
    // The fade lasts 20 ms, 960 steps at 48 kHz; the hold below lasts 40 ms plus 4 samples, 1924
    // at 48 kHz.
    state->wetStep = 1.0f / static_cast<float> (std::max (1L, std::lround (fs * 0.02)));
    state->holdLength = static_cast<int> (std::lround (fs * 0.04)) + 4;
    restartAfterPrepare();
}

void TransposeShifter::reset()
{
    if (state == nullptr)
        return;
    state->engine.reset();
    restartAfterPrepare();
}

// Prepare and reset jump straight to the settled state: fully shifted when on, with no hold or fade.
void TransposeShifter::restartAfterPrepare()
{
    auto& s = *state;
    s.active = s.engine.prepared && s.enabled;
    s.holdRemaining = 0;
    s.wet = (s.active && s.semitones != 0) ? 1.0f : 0.0f;
    s.wasActive = s.active;
}

void TransposeShifter::setSemitones (int semitones)
{
    if (state != nullptr)
        state->semitones = std::clamp (semitones, -12, 12);
}

int TransposeShifter::getSemitones() const { return state != nullptr ? state->semitones : 0; }

void TransposeShifter::setEnabled (bool shouldBeEnabled)
{
    if (state != nullptr)
        state->enabled = shouldBeEnabled;
}

bool TransposeShifter::isEnabled() const { return state != nullptr && state->enabled; }
bool TransposeShifter::isActive() const { return state != nullptr && state->wasActive; }
// Depends only on the engine being prepared, so the figure stays the same when the shifter is
// switched on or off.
int TransposeShifter::getLatencySamples() const { return (state != nullptr && state->engine.prepared) ? 4 : 0; }

void TransposeShifter::process (float* const* channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1 || state == nullptr || ! state->engine.prepared)
        return;

    auto& s = *state;
    const bool enabled = s.enabled;
    const int semitones = s.semitones;

    if (enabled && ! s.active)
    {
        // A fresh start: the engine's ring must fill before the shifted signal may be heard.
        s.engine.reset();
        s.active = true;
        s.holdRemaining = s.holdLength;
        s.wet = 0.0f;
    }

    if (! enabled && ! s.active)
        return;

    const int used = std::min (numChannels, 2);
    float* left = channels[0];
    float* right = used > 1 ? channels[1] : nullptr;
    float in[2] = { 0.0f, 0.0f };
    float out[2] = { 0.0f, 0.0f };

    // In such a block neither hold, wet nor active can change, so the ramp logic is skipped. The
    // exact comparison works because std::min pins wet to 1.0f at the end of the fade.
    const bool fullyWet = enabled && semitones != 0 && s.holdRemaining == 0 && s.wet == 1.0f && left != nullptr
                          && (used == 1 || right != nullptr);
    if (fullyWet)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            in[0] = left[i];
            in[1] = right != nullptr ? right[i] : 0.0f;
            s.engine.processSample (in, semitones, out);
            left[i] = out[0];
            if (right != nullptr)
                right[i] = out[1];
        }
        s.wasActive = s.active;
        return;
    }

    // When a fade-out finishes inside the block, active drops and the loop ends, leaving the
    // remaining samples dry.
    for (int i = 0; i < numSamples && s.active; ++i)
    {
        in[0] = left != nullptr ? left[i] : 0.0f;
        in[1] = right != nullptr ? right[i] : 0.0f;
        s.engine.processSample (in, semitones, out);

        // Counted down before the test below, so with a hold of 1924 the first 1923 samples stay
        // dry and the 1924th takes the first fade step.
        if (s.holdRemaining > 0)
            --s.holdRemaining;

        // Zero semitones drops to dry at once, but the engine keeps running, so a later non-zero
        // setting fades in without a new hold.
        if (enabled && semitones != 0 && s.holdRemaining == 0)
            s.wet = std::min (s.wet + s.wetStep, 1.0f);
        else if (semitones == 0)
            s.wet = 0.0f;
        else
            s.wet = std::max (s.wet - s.wetStep, 0.0f);

        if (s.wet > 0.0f)
        {
            float* outs[2] = { left, right };
            for (int c = 0; c < used; ++c)
            {
                if (outs[c] == nullptr)
                    continue;
                outs[c][i] = s.wet == 1.0f ? out[c] : in[c] + (out[c] - in[c]) * s.wet;
            }
        }

        if (! enabled && s.wet == 0.0f)
            s.active = false;
    }

    s.wasActive = s.active;
}

void TransposeShifter::processMono (float* samples, int numSamples)
{
    float* channels[1] = { samples };
    process (channels, 1, numSamples);
}

} // namespace zalmor::dsp
