#pragma once

// The saturators' block arithmetic, in one form for every x86-64 CPU (SSE2), one for CPUs with AVX2 and
// FMA and one for CPUs with AVX-512, chosen once at load time. All give the samples of the per-sample calls
// (which are scalar) to the bit: the circuits after the clippers amplify any change of rounding (Chaos's
// narrow peaks and ZU-Z turn the rare one-step changes of a 1 / k^2 multiplication or of a lower-degree
// table into 1e-4 and 5e-5 of their peaks).
// Setting ZALMOR_BASELINE_KERNELS=1 in the environment keeps the SSE2 form, which other CPUs run, so that
// tests can cover it here.

namespace zalmor::dsp::saturator_kernels
{
// What both forms compute with, so that they give the same anti-derivatives.
namespace arithmetic
{
// Steps below this take the curve at the midpoint instead of the difference quotient.
constexpr double kMinStep = 1.0e-5;
constexpr double kLn2 = 0.6931471805599453;

// The table of log1p(exp(-2x)) on [0, kTableEnd): kTablePieces polynomials of kTableDegree, each piece's
// coefficients (lowest power first) one after the other, in t = (x - centre) * 2 * kTablePerUnit.
constexpr int kTablePerUnit = 8;
constexpr double kTableEnd = 4.5;
constexpr int kTablePieces = 36; // kTableEnd * kTablePerUnit
constexpr int kTableDegree = 8;

// The exponential of the deep-saturation term: y = n ln2 + r, a Taylor polynomial in r, 2^n in the exponent.
constexpr double kExpRound = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
constexpr double kLog2e = 1.4426950408889634;
constexpr double kLn2High = 0.693145751953125; // few bits, so n * kLn2High is exact
constexpr double kLn2Low = 1.42860682030941723212e-6;
constexpr double kExpLowest = -200.0;
constexpr int kExpDegree = 12;
constexpr double kExpTaylor[kExpDegree + 1] = { // 1 / k!, highest power first
    1.0 / 479001600.0,
    1.0 / 39916800.0,
    1.0 / 3628800.0,
    1.0 / 362880.0,
    1.0 / 40320.0,
    1.0 / 5040.0,
    1.0 / 720.0,
    1.0 / 120.0,
    1.0 / 24.0,
    1.0 / 6.0,
    0.5,
    1.0,
    1.0
};

// The library's float tanh returns its argument below this (2^-25).
constexpr float kTanhIsArgument = 2.98023224e-08f;
// Up to this (ln2 / 4, bit pattern 0x3e317218) its expm1(-2|x|) takes no argument reduction.
constexpr float kTanhUnreduced = 0.173286795f;
// That expm1's scaled series in r^2 / 2, highest power first.
constexpr float kExpm1Series[5] = { -2.0109921195e-07f, 4.0082177293e-06f, -7.9365076090e-05f, 1.5873016091e-03f,
                                    -3.3333335072e-02f };
} // namespace arithmetic

// The table's coefficients, kTablePieces * (kTableDegree + 1) of them.
const double* tableCoefficients() noexcept;

struct Kernels
{
    // n samples in place; xPrev and fPrev are the saturator's input and anti-derivative memory.
    void (*tanh) (float* x, int n, float& xPrev, double& fPrev) noexcept;
    // x + bias through tanh(k v) / k with k = kPos or kNeg by the sign of v, minus offset.
    void (*asym) (float* x, int n, float bias, float kPos, float kNeg, float offset, float& xPrev,
                  double& fPrev) noexcept;
    void (*clip) (float* x, int n, float& xPrev, double& fPrev) noexcept;
    const char* name;
};

const Kernels& baseline() noexcept;
// The AVX2/FMA form, or nullptr where it is not built or the CPU lacks it (whatever the environment says).
const Kernels* avx2() noexcept;
// The AVX-512 form (eight samples per step), or nullptr where it is not built or the CPU lacks AVX-512 F, DQ,
// VL and VBMI2 (whatever the environment says).
const Kernels* avx512() noexcept;
// The form the saturators use.
const Kernels& active() noexcept;

// Defined in SaturatorKernelsAvx2.cpp, built with AVX2 and FMA; call only where the CPU has both.
const Kernels& avx2Kernels() noexcept;
// Defined in SaturatorKernelsAvx512.cpp, built with AVX-512 F, DQ and VL; call only where the CPU has them.
const Kernels& avx512Kernels() noexcept;
} // namespace zalmor::dsp::saturator_kernels
