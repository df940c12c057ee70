#include "dsp/PedalMerciless.h"

namespace zalmor::dsp
{
void PedalMerciless::updateParameters (float drive, float toneValue, float level)
{
    const float args[3] = { drive, toneValue, level };
    if (mercilessCache.unchanged (args, resetGeneration))
        return;
    // The Scream update must really recompute here, or the +10 dB below would be applied twice.
    parameterCache.valid = false;
    PedalScream::updateParameters (drive, toneValue, level, 1.0f, false);
    levelTarget *= 3.1622777f;
}
} // namespace zalmor::dsp
