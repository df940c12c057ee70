#pragma once

// What the half-band cascade's fused loops (HalfBandKernelLoops.h) take and how a build finds them. They are
// compiled once for every x86-64 CPU (HalfBandOversampler.cpp, SSE2), once for CPUs with AVX2
// (HalfBandOversamplerAvx2.cpp, whose three-operand forms spare the register copies) and once for CPUs with
// AVX-512 (HalfBandOversamplerAvx512.cpp), the wider two chosen at run time. Each stage runs its two allpass
// branches and the two channels in the four lanes of one vector, and the stages run as a pipeline over the
// host samples (each stage a host sample behind the one before it), so that their recurrences overlap and
// the intermediate rates stay in registers. Every build gives every lane JUCE's operations in JUCE's order:
// the same samples (the circuits after the way up turn any change of rounding into an audible one). Audio
// thread, no allocation.

namespace zalmor::dsp::halfband_kernels
{
// One direction of one stage as the kernels see it: the coefficients in JUCE's order (the direct path's
// sections, then the delayed path's), the states per channel in the same order, and (down) the delayed
// path's pending sample per channel.
struct StageView
{
    const float* coefficients;
    float* states[2];
    float* delay;
};

// A second-order section (transposed direct form II, the flush of Biquad) per channel that the way up runs on
// every host sample before its first stage; the kernel updates the states.
struct PreFilter
{
    float b0[2], b1[2], b2[2], a1[2], a2[2];
    float s1[2], s2[2];
};

// pre may be nullptr (no filter before the first stage).
using UpKernel = void (*) (const StageView* stages, const float* const* input, int numChannels, int n, float* out0,
                           float* out1, PreFilter* pre) noexcept;
// What the way down does to every oversampled sample before its first section: nothing, the pedal frame's
// soft limiter u / sqrt(sqrt(u^4 + 1)), or the limiter and then the blend mix * wet + (1 - mix) * dry.
enum class Finish
{
    none,
    softLimit,
    softLimitAndBlend
};

// The last stage's samples per channel, and (blend) the dry samples beside them and the mix.
struct DownSource
{
    const float* in[2];
    const float* dry[2];
    float mix;
};

using DownKernel = void (*) (const StageView* stages, const DownSource& source, int numChannels, int n,
                             float* const* output) noexcept;

// The fused loops this build has for a cascade of the given section counts (stage 0 first), or nullptr.
struct Table
{
    UpKernel (*up) (const int* counts, int stages) noexcept;
    DownKernel (*down) (const int* counts, int stages, Finish finish) noexcept;
    const char* name;
};

const Table& baselineTable() noexcept;
// Defined in HalfBandOversamplerAvx2.cpp; call only where the CPU has AVX2.
const Table& avx2Table() noexcept;
// Defined in HalfBandOversamplerAvx512.cpp; call only where the CPU has AVX-512 (HalfBandOversampler::hasAvx512Form).
const Table& avx512Table() noexcept;
} // namespace zalmor::dsp::halfband_kernels
