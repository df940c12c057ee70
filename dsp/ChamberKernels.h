#pragma once

// The chamber's block kernels in the forms the CPU has; a header of its own so that the AVX2 source sees nothing
// else (no inline code of other modules built for AVX2). Any thread; no allocation.

namespace zalmor::dsp
{

namespace chamber_kernels
{
// The library's float tanh over a block, in place. The AVX2 form (chosen at run time where the CPU has it,
// unless ZALMOR_BASELINE_KERNELS=1 is set) writes out the library's operations for four lanes: the same floats.
void tanhBaseline (float* x, int n) noexcept;
void tanhAvx2 (float* x, int n) noexcept;
bool hasAvx2Tanh() noexcept;
// The form the chamber takes.
void (*tanhForm() noexcept) (float*, int) noexcept;
} // namespace chamber_kernels

} // namespace zalmor::dsp
