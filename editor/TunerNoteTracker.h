#pragma once

// Turns the tuner's raw frequency readings into a steady display: the shown note changes only when
// a reading is more than 0.55 semitone away and stays there for 50 ms, 100 ms of silence empty it,
// the cents are smoothed within one note (100 ms time constant), and "in tune" has a wider band to
// leave than to enter. Plain logic without a component; the tuner display calls it on the message
// thread.

namespace zalmor::editor
{
class TunerNoteTracker
{
public:
    // One reading of frequencyHz, elapsedMs after the previous one (held to 1..100 ms). Readings
    // that are not finite or lie outside 38..1000 Hz count as silence.
    void update (float frequencyHz, float elapsedMs);

    // Back to no note.
    void reset();

    int getNote() const noexcept { return note; } // MIDI note, -1 when none
    float getCents() const noexcept { return cents; }
    bool isInTune() const noexcept { return inTune; }

private:
    int note = -1;
    float cents = 0.0f;
    bool inTune = false;
    int candidateNote = -1;
    float candidateMs = 0.0f;
    float silenceMs = 0.0f;
};
} // namespace zalmor::editor
