#pragma once

// The pedals' oversampler: the cascade of polyphase IIR half-band stages that juce::dsp::Oversampling<float>
// builds with filterHalfBandPolyphaseIIR at maximum quality (the same filter designs, the same arithmetic in
// the same order and the same flush of tiny states after every call, so its output is JUCE's to the bit), but
// with each stage's two allpass branches and the two channels running side by side in one vector.
// prepare allocates (message thread, audio stopped); reset, up and down run on the audio thread.

#include "dsp/Biquad.h"
#include "dsp/HalfBandKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zalmor::dsp
{
class HalfBandOversampler
{
public:
    static constexpr int maxChannels = 2;

    // Which build of the fused loops runs (the same samples either way): automatic takes the widest one the
    // CPU has, unless ZALMOR_BASELINE_KERNELS=1 is set in the environment; avx512 falls back to avx2, and avx2
    // to baseline, on CPUs without them.
    enum class Form
    {
        automatic,
        baseline,
        avx2,
        avx512
    };

    // order 1 to 4 (factor 2 to 16); blocks of up to maxBlockSize host samples.
    void prepare (int order, int maxBlockSize, Form form = Form::automatic);
    void reset() noexcept;

    int getFactor() const noexcept { return factor; }

    // Whether this build and CPU have the AVX2 and the AVX-512 form, and the name of the form prepare chose.
    static bool hasAvx2Form() noexcept;
    static bool hasAvx512Form() noexcept;
    const char* getFormName() const noexcept { return formName; }

    // Upsamples numChannels (1 or 2) channels of n host samples; the result stays in the oversampler,
    // n * factor samples per channel at channel (ch), for the caller to process in place. With preFilter (one
    // section per channel, for the first numChannels) every host sample first goes through its channel's
    // section, in the same loop: the same samples and states as running the sections over the input first,
    // which is left as it was.
    void up (const float* const* input, int numChannels, int n, Biquad* preFilter = nullptr) noexcept;
    float* channel (int ch) noexcept { return stages.empty() ? nullptr : stages.back().buffer[static_cast<size_t> (ch)].data(); }

    // Downsamples the processed block (n host samples' worth) into output. A finish other than none first
    // takes every oversampled sample through the pedal frame's soft limiter (and the blend with dry, n * factor
    // samples per channel, at mix) in the same loop: the same samples as doing that to the block in place
    // first. The block is left as it was or finished.
    using Finish = halfband_kernels::Finish;
    void down (float* const* output, int numChannels, int n, Finish finish = Finish::none,
               const float* const* dry = nullptr, float mix = 1.0f) noexcept;

private:
    struct Stage
    {
        // Allpass coefficients of the direct path, then of the delayed path, as JUCE orders them.
        std::vector<float> coefficientsUp, coefficientsDown;
        // Allpass states per coefficient and channel.
        std::vector<float> statesUp[maxChannels], statesDown[maxChannels];
        float delayDown[maxChannels] {};
        // This stage's output at its own rate (n * 2^(stage + 1) samples).
        std::vector<float> buffer[maxChannels];
    };

    static void upStage (Stage& stage, const float* const* input, int numChannels, int n) noexcept;
    static void downStage (Stage& stage, float* const* output, int numChannels, int n) noexcept;

    static const halfband_kernels::Table& pickTable (Form form) noexcept;

    std::vector<Stage> stages;
    // The host samples through the pre-filter, where the cascade runs stage by stage.
    std::vector<float> filtered[maxChannels];
    // The whole cascade in one loop, for the section counts it is built for (chosen in prepare).
    halfband_kernels::StageView upViews[4] {}, downViews[4] {};
    halfband_kernels::UpKernel fusedUp = nullptr;
    halfband_kernels::DownKernel fusedDown[3] {}; // by Finish
    const char* formName = "baseline";
    int factor = 1;
};
} // namespace zalmor::dsp
