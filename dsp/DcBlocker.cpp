#include "dsp/DcBlocker.h"

#include <algorithm>

namespace zalmor::dsp
{
void DcBlocker::setPole (float sampleRate) noexcept
{
    if (! (sampleRate > 0.0f))
        return;
    // 1 - 2 pi * 5 Hz / rate: a 5 Hz corner.
    const float t = 1.0f - 31.415926f / sampleRate;
    pole = t < 0.9f ? 0.9f : std::min (t, 0.99999f);
}
} // namespace zalmor::dsp
