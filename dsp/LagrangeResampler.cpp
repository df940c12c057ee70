#include "dsp/LagrangeResampler.h"

#include "dsp/LagrangeKernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zalmor::dsp
{
namespace
{
typedef float Four __attribute__ ((vector_size (16)));

using lagrange_kernels::lagrange;

// The widest ratio whose run of outputs fits the stream buffer below.
constexpr double kWideRatio = 1.5;
} // namespace

bool LagrangeResampler::hasAvx512Form() noexcept
{
#if defined(ZALMOR_HAVE_AVX512_LAGRANGE)
    // As the saturators: only CPUs with VBMI2 too, which keep their clock under 512-bit arithmetic.
    static const bool usable = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
                               && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512vbmi2");
    return usable;
#else
    return false;
#endif
}

bool LagrangeResampler::chooseWideForm() noexcept
{
    const char* forced = std::getenv ("ZALMOR_BASELINE_KERNELS");
    return hasAvx512Form() && ! (forced != nullptr && forced[0] == '1');
}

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
#if defined(ZALMOR_HAVE_AVX512_LAGRANGE)
        if (wideForm && ratio <= kWideRatio && count >= 16)
        {
            // The window and the input used, in one stream, with room for the last vectors' reads.
            float stream[5 + static_cast<int> (kRun * kWideRatio) + 2 + 32];
            std::copy (std::begin (window), std::end (window), stream);
            std::memcpy (stream + 5, in, sizeof (float) * static_cast<size_t> (pushed));
            std::fill (stream + 5 + pushed, stream + 5 + pushed + 32, 0.0f);
            i = lagrange_kernels::runAvx512 (stream, first, offset, out, count);
        }
#endif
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
