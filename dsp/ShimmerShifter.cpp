/*
 * Runs audio in place through a pitch engine held behind a movable handle, one sample frame at a
 * time. The interval is stored beside the engine and handed over with each frame, so a change
 * applies from the next process call and survives prepare and reset.
 */
#include "dsp/ShimmerShifter.h"

#include "dsp/PitchShiftEngine.h"

#include <algorithm>
#include <cstring>

namespace zalmor::dsp
{

struct ShimmerShifter::State
{
    PitchShiftEngine engine;
    int semitones = 0;
};

ShimmerShifter::ShimmerShifter() : state (std::make_unique<State>()) {}
ShimmerShifter::~ShimmerShifter() = default;
ShimmerShifter::ShimmerShifter (ShimmerShifter&&) noexcept = default;
ShimmerShifter& ShimmerShifter::operator= (ShimmerShifter&&) noexcept = default;

void ShimmerShifter::prepare (double sampleRate, int /*maxBlockSize*/, int channels)
{
    // A moved-from object has a null state; it gets a new one here, with the interval back at 0.
    if (state == nullptr)
        state = std::make_unique<State>();
    // The engine refuses a non-finite or non-positive rate itself and stays unprepared.
    state->engine.prepare (sampleRate, channels);
}

void ShimmerShifter::reset()
{
    if (state != nullptr)
        state->engine.reset();
}

void ShimmerShifter::setSemitones (int semitones)
{
    // Clamped to one octave either way, so 15 is stored as 12; on a moved-from object the value is
    // dropped.
    if (state != nullptr)
        state->semitones = std::clamp (semitones, -12, 12);
}

int ShimmerShifter::getSemitones() const { return state != nullptr ? state->semitones : 0; }
bool ShimmerShifter::isPrepared() const { return state != nullptr && state->engine.prepared; }
int ShimmerShifter::getLatencySamples() const { return isPrepared() ? 4 : 0; }

void ShimmerShifter::process (float* const* channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numSamples <= 0 || numChannels <= 0)
        return;

    // Channels past the second are left untouched, in the silent case too.
    const int used = std::min (numChannels, 2);
    if (! isPrepared())
    {
        for (int c = 0; c < used; ++c)
            if (channels[c] != nullptr)
                std::memset (channels[c], 0, sizeof (float) * static_cast<size_t> (numSamples));
        return;
    }

    auto& engine = state->engine;
    // In a mono call in[1] stays 0.
    float in[2] = { 0.0f, 0.0f };
    float out[2] = { 0.0f, 0.0f };
    for (int i = 0; i < numSamples; ++i)
    {
        // A null channel feeds zeros, and its output is discarded below.
        for (int c = 0; c < used; ++c)
            in[c] = channels[c] != nullptr ? channels[c][i] : 0.0f;
        engine.processSample (in, state->semitones, out);
        for (int c = 0; c < used; ++c)
            if (channels[c] != nullptr)
                channels[c][i] = out[c];
    }
}

void ShimmerShifter::processMono (float* samples, int numSamples)
{
    float* channels[1] = { samples };
    process (channels, 1, numSamples);
}

} // namespace zalmor::dsp
