#pragma once

// The Lagrange resampler's polynomial, for a float or any vector of floats: each lane takes
// juce::LagrangeInterpolator's float operations in its order, so every form gives the same samples.
// Built with contraction off wherever the instruction set has fused multiply-adds.

namespace zalmor::dsp::lagrange_kernels
{
// Sample K of the window times the basis polynomial of K at the offset, each factor (J - 2 - offset) / (J - K)
// taken as JUCE takes it: the difference times the constant reciprocal, multiplied in J order.
template <int K, int J = 0, typename T>
inline T basisTerm (T x, const T (&d)[5]) noexcept
{
    if constexpr (J == 5)
        return x;
    else
    {
        if constexpr (J != K)
            x *= d[J] * (1.0f / static_cast<float> (J - K));
        return basisTerm<K, J + 1> (x, d);
    }
}

template <typename T>
inline T lagrange (const T (&x)[5], T offset) noexcept
{
    const T d[5] = { -2.0f - offset, -1.0f - offset, 0.0f - offset, 1.0f - offset, 2.0f - offset };
    T result = T {} + 0.0f;
    result += basisTerm<0> (x[0], d);
    result += basisTerm<1> (x[1], d);
    result += basisTerm<2> (x[2], d);
    result += basisTerm<3> (x[3], d);
    result += basisTerm<4> (x[4], d);
    return result;
}

// The AVX-512 form: outputs [0, count) of a run, sixteen at a time while their windows lie within 32
// neighbouring samples of the stream; returns how many it produced (a multiple of sixteen, from the start).
// stream[first[i] + k] is tap k of output i; stream holds at least first[count - 1] + 37 readable floats.
int runAvx512 (const float* stream, const int* first, const float* offset, float* out, int count) noexcept;
} // namespace zalmor::dsp::lagrange_kernels
