#include "editor/TunerNoteTracker.h"

#include <algorithm>
#include <cmath>

namespace zalmor::editor
{
namespace
{
constexpr float lowestFrequencyHz = 38.0f;
constexpr float highestFrequencyHz = 1000.0f;
constexpr float silenceTimeoutMs = 100.0f;
constexpr float noteHysteresisSemitones = 0.55f;
constexpr float noteConfirmationMs = 50.0f;
constexpr float inTuneEnterCents = 1.0f;
constexpr float inTuneLeaveCents = 2.0f;
} // namespace

void TunerNoteTracker::update (float frequencyHz, float elapsedMs)
{
    // std::clamp passes a NaN through; a NaN step counts as the shortest one.
    const float dt = std::isnan (elapsedMs) ? 1.0f : std::clamp (elapsedMs, 1.0f, 100.0f);

    if (! std::isfinite (frequencyHz) || frequencyHz < lowestFrequencyHz || frequencyHz > highestFrequencyHz)
    {
        candidateNote = -1;
        candidateMs = 0.0f;
        silenceMs += dt;
        if (silenceMs >= silenceTimeoutMs)
            reset();
        return;
    }

    silenceMs = 0.0f;
    const float m = 12.0f * std::log2 (frequencyHz / 440.0f) + 69.0f;
    const int r = static_cast<int> (std::round (m));

    int chosen = r;
    if (note >= 0 && std::abs (m - static_cast<float> (note)) < noteHysteresisSemitones)
        chosen = note;
    else if (note >= 0 && r != note)
    {
        // A new note must hold for a while before it is shown.
        if (candidateNote != r)
        {
            candidateNote = r;
            candidateMs = 0.0f;
        }
        candidateMs += dt;
        if (candidateMs < noteConfirmationMs)
            return;
    }

    candidateNote = -1;
    candidateMs = 0.0f;
    const float target = std::clamp ((m - static_cast<float> (chosen)) * 100.0f, -50.0f, 50.0f);

    if (note == chosen)
        cents += (1.0f - std::exp (-0.01f * dt)) * (target - cents);
    else
    {
        // No smoothing across notes: the new note's cents show at once.
        inTune = false;
        cents = target;
    }

    note = chosen;
    inTune = std::abs (cents) <= (inTune ? inTuneLeaveCents : inTuneEnterCents);
}

void TunerNoteTracker::reset()
{
    *this = TunerNoteTracker();
}
} // namespace zalmor::editor
