#pragma once

// First-order DC blocker (a zero at DC, a pole just inside the unit circle) that every asymmetric
// saturator is followed by. setPole runs where the owner prepares; process and reset on the audio thread.

#include "dsp/Snap.h"

namespace zalmor::dsp
{
struct DcBlocker
{
    float pole = 0.995f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    // A 5 Hz corner at sampleRate, kept between 0.9 and 0.99999.
    void setPole (float sampleRate) noexcept;

    float process (float x) noexcept
    {
        const float y = snapToZero ((x - x1) + pole * y1);
        x1 = x;
        y1 = y;
        return y;
    }

    float operator() (float x) noexcept { return process (x); }

    void reset() noexcept { x1 = y1 = 0.0f; }
};
} // namespace zalmor::dsp
