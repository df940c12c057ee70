#pragma once

// The Scream circuit always at full mix, Focus off and 10 dB hotter. Prepared through
// PedalScream::prepare; updateParameters runs on the audio thread.

#include "dsp/PedalScream.h"

namespace zalmor::dsp
{
class PedalMerciless : public PedalScream
{
public:
    void updateParameters (float drive, float tone, float level);

    PedalParameterCache<3> mercilessCache;
};
} // namespace zalmor::dsp
