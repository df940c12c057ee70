/*
 * Returns the stored factor for a repeated or non-finite setting; otherwise updates lastDb, gain
 * and valid together.
 */
#include "processor/DecibelGainCache.h"

#include <cmath>

namespace zalmor
{
float DecibelGainCache::getGain (float db) noexcept
{
    if (! std::isfinite (db))
        return gain;

    if (valid && db == lastDb)
        return gain;

    lastDb = db;
    gain = db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
    valid = true;
    return gain;
}
} // namespace zalmor
