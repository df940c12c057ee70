#pragma once

// Small signal generators and measurements shared by the effect tests.

#include <cmath>
#include <cstdint>
#include <vector>

namespace zalmor::test
{
constexpr double kTwoPi = 6.283185307179586;

inline std::vector<float> makeSine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f)
{
    std::vector<float> s (static_cast<size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
        s[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (kTwoPi * frequency * i / sampleRate));
    return s;
}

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

inline double rms (const std::vector<float>& y, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (y[i]) * y[i];
    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}

inline double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }

// Deterministic white noise in [-1, 1].
struct Noise
{
    uint32_t state = 0x12345678u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (static_cast<int32_t> (state)) * (1.0f / 2147483648.0f);
    }
};
} // namespace zalmor::test
