// The tuner's note tracking over series of readings 16 ms apart, as the display polls them.

#include "editor/TunerNoteTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using zalmor::editor::TunerNoteTracker;

namespace
{
constexpr float pollMs = 16.0f;

float centsAbove (float hz, float cents)
{
    return hz * std::pow (2.0f, cents / 1200.0f);
}

// Feeds the readings in order and returns what the tracker shows after each one.
struct Shown
{
    int note;
    float cents;
    bool inTune;
};

std::vector<Shown> track (TunerNoteTracker& tracker, const std::vector<float>& readings)
{
    std::vector<Shown> shown;
    for (const float hz : readings)
    {
        tracker.update (hz, pollMs);
        shown.push_back ({ tracker.getNote(), tracker.getCents(), tracker.isInTune() });
    }
    return shown;
}

std::vector<float> repeated (float hz, int count)
{
    return std::vector<float> (static_cast<size_t> (count), hz);
}

std::vector<float> operator+ (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST (TunerNoteTracker, SteadyConcertAIsA4InTuneAtOnce)
{
    TunerNoteTracker tracker;
    const auto shown = track (tracker, repeated (440.0f, 20));
    for (const auto& s : shown)
    {
        EXPECT_EQ (s.note, 69);
        EXPECT_NEAR (s.cents, 0.0f, 1e-3f);
        EXPECT_TRUE (s.inTune);
    }
}

TEST (TunerNoteTracker, NoteChangesFollowTheHysteresisAndTheHold)
{
    // 452 Hz is +46.6 cents above A: within 0.55 semitone, so A stays. 456 Hz is 0.618 semitone
    // above A and nearer A#: it becomes A# only once it has been read for 50 ms (the fourth reading
    // at 16 ms), and then shows its own cents (-38.2) at once.
    struct Case
    {
        const char* what;
        std::vector<float> readings;
        std::vector<int> notes; // after each reading
    };
    const Case cases[] = {
        { "drift to 452 Hz", repeated (440.0f, 3) + repeated (452.0f, 30), std::vector<int> (33, 69) },
        { "456 Hz after the hold", repeated (440.0f, 2) + repeated (456.0f, 5), { 69, 69, 69, 69, 69, 70, 70 } },
        { "an interrupted candidate starts its hold again",
          repeated (440.0f, 1) + repeated (456.0f, 3) + repeated (440.0f, 1) + repeated (456.0f, 4),
          { 69, 69, 69, 69, 69, 69, 69, 69, 70 } },
        { "a jump of a fifth holds as well", repeated (440.0f, 1) + repeated (659.26f, 4), { 69, 69, 69, 69, 76 } },
        { "the first note shows at once", repeated (466.16f, 2), { 70, 70 } },
    };
    for (const auto& c : cases)
    {
        TunerNoteTracker tracker;
        const auto shown = track (tracker, c.readings);
        ASSERT_EQ (shown.size(), c.notes.size()) << c.what;
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ (shown[i].note, c.notes[i]) << c.what << ", reading " << i;
    }

    TunerNoteTracker tracker;
    auto shown = track (tracker, repeated (440.0f, 3) + repeated (452.0f, 60));
    EXPECT_NEAR (shown.back().cents, 46.6f, 0.2f); // smoothed towards the reading within the note
    EXPECT_FALSE (shown.back().inTune);

    tracker.reset();
    shown = track (tracker, repeated (440.0f, 10) + repeated (456.0f, 4));
    EXPECT_EQ (shown.back().note, 70);
    EXPECT_NEAR (shown.back().cents, -38.2f, 0.1f); // no smoothing across notes
    EXPECT_FALSE (shown.back().inTune);
}

TEST (TunerNoteTracker, SmoothsCentsWithAHundredMillisecondTimeConstant)
{
    TunerNoteTracker tracker;
    tracker.update (440.0f, pollMs);
    tracker.update (centsAbove (440.0f, 20.0f), 100.0f);
    EXPECT_NEAR (tracker.getCents(), 20.0f * (1.0f - std::exp (-1.0f)), 0.01f);
    // Steps are held to 1..100 ms.
    tracker.update (centsAbove (440.0f, 20.0f), 5000.0f);
    EXPECT_NEAR (tracker.getCents(), 20.0f * (1.0f - std::exp (-2.0f)), 0.01f);
}

TEST (TunerNoteTracker, SilenceEmptiesTheDisplayAfterAHundredMilliseconds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float silent : { 0.0f, -440.0f, 37.9f, 1000.5f, 20000.0f, nan, inf, -inf })
    {
        TunerNoteTracker tracker;
        auto shown = track (tracker, repeated (440.0f, 5) + repeated (silent, 7));
        // Six silent readings (96 ms) still show A4; the seventh (112 ms) shows nothing.
        for (size_t i = 5; i < 11; ++i)
            EXPECT_EQ (shown[i].note, 69) << silent << ", reading " << i;
        EXPECT_EQ (shown.back().note, -1) << silent;
        EXPECT_EQ (shown.back().cents, 0.0f) << silent;
        EXPECT_FALSE (shown.back().inTune) << silent;

        // Silence from the start never shows a note.
        tracker.reset();
        shown = track (tracker, repeated (silent, 3));
        EXPECT_EQ (shown.back().note, -1) << silent;
    }

    // The edges of the range are readings; a short dropout does not lose the note.
    TunerNoteTracker tracker;
    EXPECT_EQ (track (tracker, { 38.0f }).back().note, 27);
    tracker.reset();
    EXPECT_EQ (track (tracker, { 1000.0f }).back().note, 83);
    tracker.reset();
    EXPECT_EQ (track (tracker, repeated (440.0f, 2) + repeated (0.0f, 6) + repeated (440.0f, 1) + repeated (0.0f, 6)).back().note, 69);
}

TEST (TunerNoteTracker, InTuneIsEnteredWithinOneCentAndLeftBeyondTwo)
{
    struct Case
    {
        const char* what;
        std::vector<float> readings;
        bool inTune;
    };
    const Case cases[] = {
        { "+1.5 cents from the start", repeated (centsAbove (440.0f, 1.5f), 40), false },
        { "+0.8 cents from the start", repeated (centsAbove (440.0f, 0.8f), 1), true },
        { "in tune, then drifting to +1.5", repeated (440.0f, 3) + repeated (centsAbove (440.0f, 1.5f), 60), true },
        { "in tune, then drifting to +2.5", repeated (440.0f, 3) + repeated (centsAbove (440.0f, 2.5f), 60), false },
        { "out of tune, back to +1.5", repeated (centsAbove (440.0f, 10.0f), 60) + repeated (centsAbove (440.0f, 1.5f), 60), false },
        { "out of tune, back to +0.5", repeated (centsAbove (440.0f, 10.0f), 60) + repeated (centsAbove (440.0f, 0.5f), 60), true },
    };
    for (const auto& c : cases)
    {
        TunerNoteTracker tracker;
        EXPECT_EQ (track (tracker, c.readings).back().inTune, c.inTune) << c.what;
    }
}
