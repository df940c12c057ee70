#pragma once

// The capture slots' fourth-order Lagrange resampler: juce::LagrangeInterpolator's results to the bit (the
// same double-precision read position, the same five-sample window and the same float operations in the
// same order), but a whole run of outputs at a time: the read positions first, then the polynomials four
// outputs per vector, without the interpolator's per-sample call and ring indexing.
// Audio thread; no allocation.

namespace zalmor::dsp
{
class LagrangeResampler
{
public:
    // Input samples between the newest one read and the value produced, as JUCE's.
    static constexpr double latency = 2.0;

    // Forgets the input: the window fills with zeros and the next call starts reading at once.
    void reset() noexcept;

    // Produces numOutputs samples, reading `ratio` input samples per output sample; returns the input samples
    // used (the caller provides at least ratio * numOutputs + 1 of them).
    int process (double ratio, const float* input, float* output, int numOutputs) noexcept;

    // Whether the polynomials take the AVX-512 form (the same samples), chosen when the resampler is made:
    // on CPUs that have it, unless ZALMOR_BASELINE_KERNELS=1 is set in the environment.
    bool wideForm = chooseWideForm();

    static bool hasAvx512Form() noexcept;
    static bool chooseWideForm() noexcept;

private:
    float window[5] {}; // the five newest input samples, oldest first
    double position = 1.0;
};
} // namespace zalmor::dsp
