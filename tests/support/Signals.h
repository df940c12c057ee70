#pragma once

// Test signals every test folder draws from: sines, seeded white noise and a fast deterministic noise
// generator, plus the measurements several folders make on them. Plain vectors, no framework.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace zalmor::testing
{
constexpr double twoPi = 6.283185307179586;

// amplitude * sin (2 pi f n / rate) for n = startSample .. startSample + numSamples - 1.
inline std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude,
                                int startSample = 0)
{
    std::vector<float> s (static_cast<size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
        s[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (twoPi * frequency * (startSample + i) / sampleRate));
    return s;
}

// Uniform white noise within +-amplitude; the same seed gives the same samples.
inline std::vector<float> noise (float amplitude, int numSamples, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> s (static_cast<size_t> (numSamples));
    for (auto& v : s)
        v = distribution (generator);
    return s;
}

// White noise in [-1, 1] one sample at a time, from a linear congruential generator: cheap enough for
// hours of audio.
struct LcgNoise
{
    uint32_t state = 0x12345678u;

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (static_cast<int32_t> (state)) * (1.0f / 2147483648.0f);
    }
};

// Root mean square of y[from .. to).
inline double rms (const std::vector<float>& y, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (y[i]) * y[i];
    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}

// Amplitude of the component at frequency over the last numSamples of the signal (best over a whole
// number of periods).
inline double amplitudeAt (const std::vector<float>& s, double frequency, int numSamples, double sampleRate)
{
    double re = 0.0, im = 0.0;
    const size_t first = s.size() - static_cast<size_t> (numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const double phase = twoPi * frequency * i / sampleRate;
        re += s[first + static_cast<size_t> (i)] * std::cos (phase);
        im += s[first + static_cast<size_t> (i)] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / numSamples;
}
} // namespace zalmor::testing
