#pragma once

#include "dsp/Biquad.h"

#include <complex>

// |H(e^jw)| of a normalised biquad at freq for rate fs, in double.
inline double biquadMagnitude (const zalmor::dsp::Biquad& s, double freq, double fs)
{
    const auto z1 = std::polar (1.0, -2.0 * 3.14159265358979323846 * freq / fs);
    const auto z2 = z1 * z1;
    const double b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
    return std::abs ((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}
