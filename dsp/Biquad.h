#pragma once

// Second-order filter section (transposed direct form II) and the cookbook coefficient builders every
// module's equalisers are made of. Builders run wherever a module recomputes coefficients (prepare on the
// message thread, parameter changes on the audio thread); processing runs per sample on the audio thread.

#include "dsp/Snap.h"

namespace zalmor::dsp
{
struct Biquad
{
    // Normalised by a0; the default is the identity.
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = snapToZero (b1 * x - a1 * y + s2);
        s2 = snapToZero (b2 * x - a2 * y);
        return y;
    }

    float operator() (float x) noexcept { return process (x); }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

// Each builder overwrites the five coefficients and leaves the states alone, so a section can be retuned
// while it plays. Frequencies below the lower limit (10 Hz, 5 Hz for the high-pass) are raised to it,
// others are capped at 0.49 x sampleRate; Q is raised to at least 0.05. A non-positive rate changes nothing.
void makePeakBiquad (Biquad& section, float sampleRate, float freq, float q, float gainDb) noexcept;
void makeLowShelfBiquad (Biquad& section, float sampleRate, float freq, float gainDb, float slope) noexcept;
void makeHighPassBiquad (Biquad& section, float sampleRate, float freq, float q) noexcept;
void makeLowPassBiquad (Biquad& section, float sampleRate, float freq, float q) noexcept;

// The cookbook shelves' beta (2 sqrt(A) alpha) for a slope, shared by the low and high shelf designs: a slope
// steeper than the gain allows would take the root of a negative number (or put the poles on the unit
// circle), so such slopes get the steepest monotonic shelf, slope 1, instead of NaN coefficients.
double shelfBeta (double sinW, double A, float slope) noexcept;
} // namespace zalmor::dsp
