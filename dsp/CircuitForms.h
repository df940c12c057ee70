#pragma once

// Whether a pedal circuit runs its wide form: the same code compiled for AVX-512's 32 vector registers (through
// a target attribute on the circuit's entry, everything it calls inlined into it), where the filters' states and
// coefficients of a circuit's fused loops fit without spills. Only 128-bit vectors and no fused multiply-add
// (the sources are built with contraction off): every lane keeps the baseline's operations, so both forms give
// the same samples. 128-bit AVX-512 instructions do not lower the clock of the CPUs that have them, so no
// further feature is asked for. ZALMOR_BASELINE_KERNELS=1 forces the baseline form.

// The build defines ZALMOR_HAVE_WIDE_CIRCUITS for the sources it compiles with contraction off.
#if defined(ZALMOR_HAVE_WIDE_CIRCUITS) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #define ZALMOR_WIDE_CIRCUITS 1
 #if defined(__clang__) // which takes no vector width in the attribute
  #define ZALMOR_WIDE_CIRCUIT [[gnu::target ("avx512f,avx512vl,avx512dq"), gnu::flatten]]
 #else
  #define ZALMOR_WIDE_CIRCUIT [[gnu::target ("avx512f,avx512vl,avx512dq,prefer-vector-width=128"), gnu::flatten]]
 #endif
#endif

namespace zalmor::dsp::circuit_forms
{
// Whether this build and CPU have the wide form.
bool hasWideForm() noexcept;

// The form a circuit takes when it is prepared: the wide one where there is one, unless forced to the baseline.
bool chooseWideForm() noexcept;
} // namespace zalmor::dsp::circuit_forms
