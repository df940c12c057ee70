#pragma once

// The measurements the effect tests make on top of the shared test signals.

#include "tests/support/Signals.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace zalmor::test
{
using zalmor::testing::LcgNoise;
using zalmor::testing::rms;
using zalmor::testing::sine;
using zalmor::testing::twoPi;

// Frequency from the first and last rising zero crossing (linearly interpolated) after `from`, in cycles per
// sample; 0 when fewer than two crossings were found.
inline double measureFrequency (const std::vector<float>& y, size_t from)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < y.size(); ++i)
    {
        if (y[i - 1] < 0.0f && y[i] >= 0.0f)
        {
            const double t = static_cast<double> (i - 1) + y[i - 1] / static_cast<double> (y[i - 1] - y[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2 || last <= first)
        return 0.0;
    return (crossings - 1) / (last - first);
}

inline double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }
} // namespace zalmor::test
