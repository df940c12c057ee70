#include "dsp/LagrangeResampler.h"

#include <algorithm>
#include <iterator>

namespace zalmor::dsp
{
namespace
{
typedef float Four __attribute__ ((vector_size (16)));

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
} // namespace

void LagrangeResampler::reset() noexcept
{
    std::fill (std::begin (window), std::end (window), 0.0f);
    position = 1.0;
}

int LagrangeResampler::process (double ratio, const float* input, float* output, int numOutputs) noexcept
{
    constexpr int kRun = 64;
    int used = 0;
    for (int start = 0; start < numOutputs; start += kRun)
    {
        const int count = std::min (kRun, numOutputs - start);
        const float* in = input + used;

        // The stream is the window followed by the input: output i reads five samples from first[i] on.
        int first[kRun];
        float offset[kRun];
        double pos = position;
        int pushed = 0;
        for (int i = 0; i < count; ++i)
        {
            while (pos >= 1.0)
            {
                ++pushed;
                pos -= 1.0;
            }
            first[i] = pushed;
            offset[i] = static_cast<float> (pos);
            pos += ratio;
        }
        position = pos;

        // Outputs whose five samples start in the window read them from a copy of it joined to the input.
        float joined[10];
        std::copy (std::begin (window), std::end (window), joined);
        std::copy (in, in + std::min (pushed, 5), joined + 5);
        const auto at = [&] (int i) { return first[i] < 5 ? joined + first[i] : in + (first[i] - 5); };

        float* out = output + start;
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const float* p[4] = { at (i), at (i + 1), at (i + 2), at (i + 3) };
            Four x[5];
            for (int k = 0; k < 5; ++k)
                x[k] = Four { p[0][k], p[1][k], p[2][k], p[3][k] };
            const Four y = lagrange (x, Four { offset[i], offset[i + 1], offset[i + 2], offset[i + 3] });
            for (int lane = 0; lane < 4; ++lane)
                out[i + lane] = y[lane];
        }
        for (; i < count; ++i)
        {
            const float* p = at (i);
            const float x[5] = { p[0], p[1], p[2], p[3], p[4] };
            out[i] = lagrange (x, offset[i]);
        }

        float newest[5];
        for (int k = 0; k < 5; ++k)
            newest[k] = pushed + k < 5 ? window[pushed + k] : in[pushed + k - 5];
        std::copy (newest, newest + 5, window);
        used += pushed;
    }
    return used;
}
} // namespace zalmor::dsp
