#pragma once

// First-order anti-derivative anti-aliased (ADAA) saturators of the pedals and the boost: each returns the
// mean slope of the clipping curve's anti-derivative between the previous and the current input, which
// removes most of the aliasing a plain waveshaper folds back. Audio thread, per sample; no allocation.
//
// The anti-derivative grows like |x| while its differences between neighbouring samples can be tiny, so it
// is evaluated and differenced in double; in float the cancellation near slow waveform peaks at high drive
// gave errors of several tenths, outside the curve's own bounds. Only the previous anti-derivative value is
// kept in double; everything else is float.
//
// The block forms give the same samples as the per-sample calls, faster: the anti-derivatives of a run of
// samples are evaluated first, all independent of each other, and then differenced; on CPUs with AVX2 and
// FMA four samples at a time with the same operations (SaturatorKernels.h).

namespace zalmor::dsp
{
// log(cosh(x)) for x >= 0 (callers pass an absolute value), the anti-derivative of tanh.
float logCosh (float x) noexcept;

// y ~ tanh(x).
struct AdaaTanh
{
    float xPrev = 0.0f;
    double fPrev = 0.0;

    float process (float x) noexcept;
    float operator() (float x) noexcept { return process (x); }
    // n samples in place, exactly as n calls of process().
    void process (float* x, int n) noexcept;
    void reset() noexcept;
};

// y ~ tanh(k x) / k with a steeper or softer knee for each sign, around a bias point whose static output
// is removed again, so silence in gives silence out. The constants follow (bias, asym) whenever they
// change, so one instance may serve voicings with different constants; 1e30 marks "not configured yet".
struct AsymAdaaTanh
{
    float kPos = 1.0f;
    float kNeg = 1.0f;
    float offset = 0.0f;
    float bias = 1.0e30f;
    float asym = 1.0e30f;
    float xPrev = 0.0f;
    double fPrev = 0.0;

    float process (float x, float biasValue, float asymValue) noexcept;
    float operator() (float x, float biasValue, float asymValue) noexcept { return process (x, biasValue, asymValue); }
    // n samples in place, exactly as n calls of process().
    void process (float* x, int n, float biasValue, float asymValue) noexcept;
    // Clears the input memory only; the configuration stays.
    void reset() noexcept;

private:
    void configure (float biasValue, float asymValue) noexcept;
};

// y ~ clamp(x, -1, 1).
struct AdaaHardClip
{
    float xPrev = 0.0f;
    double fPrev = 0.0;

    float process (float x) noexcept;
    float operator() (float x) noexcept { return process (x); }
    // n samples in place, exactly as n calls of process().
    void process (float* x, int n) noexcept;
    void reset() noexcept;
};
} // namespace zalmor::dsp
