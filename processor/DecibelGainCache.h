#pragma once

// A gain setting in decibels with its linear factor, converted only when the setting moves.
// Each cache belongs to one owner and one thread (the audio thread for the chain's gains).

namespace zalmor
{
class DecibelGainCache
{
public:
    // 10^(dB/20), or 0 (silence) at or below -100 dB. A non-finite setting is never cached: it
    // yields the last finite gain, so a corrupt value cannot poison every later chunk.
    float getGain (float db) noexcept;

private:
    float lastDb = 0.0f;
    float gain = 1.0f;
    bool valid = false;
};
} // namespace zalmor
