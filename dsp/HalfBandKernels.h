#pragma once

// What the half-band cascade's fused loops (HalfBandKernelLoops.h) take and how a build finds them. They are
// compiled once for every x86-64 CPU (HalfBandOversampler.cpp, SSE2) and once for CPUs with AVX2
// (HalfBandOversamplerAvx2.cpp, chosen at run time, whose three-operand forms spare the register copies).
// Each stage runs its two allpass branches and the two channels in the four lanes of one vector, every
// sample through every stage before the next one, so the stages' recurrences overlap and the intermediate
// rates stay in registers. Both builds give every lane JUCE's operations in JUCE's order: the same samples
// (the circuits after the way up turn any change of rounding into an audible one). Audio thread, no
// allocation.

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

using UpKernel = void (*) (const StageView* stages, const float* const* input, int numChannels, int n, float* out0,
                           float* out1) noexcept;
using DownKernel = void (*) (const StageView* stages, const float* in0, const float* in1, int numChannels, int n,
                             float* const* output) noexcept;

// The fused loops this build has for a cascade of the given section counts (stage 0 first), or nullptr.
struct Table
{
    UpKernel (*up) (const int* counts, int stages) noexcept;
    DownKernel (*down) (const int* counts, int stages) noexcept;
    const char* name;
};

const Table& baselineTable() noexcept;
// Defined in HalfBandOversamplerAvx2.cpp; call only where the CPU has AVX2.
const Table& avx2Table() noexcept;
} // namespace zalmor::dsp::halfband_kernels
