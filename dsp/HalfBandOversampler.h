#pragma once

// The pedals' oversampler: the cascade of polyphase IIR half-band stages that juce::dsp::Oversampling<float>
// builds with filterHalfBandPolyphaseIIR at maximum quality (the same filter designs, the same arithmetic in
// the same order and the same flush of tiny states after every call, so its output is JUCE's to the bit), but
// with each stage's two allpass branches and the two channels running side by side in one vector.
// prepare allocates (message thread, audio stopped); reset, up and down run on the audio thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zalmor::dsp
{
class HalfBandOversampler
{
public:
    static constexpr int maxChannels = 2;

    // order 1 to 4 (factor 2 to 16); blocks of up to maxBlockSize host samples.
    void prepare (int order, int maxBlockSize);
    void reset() noexcept;

    int getFactor() const noexcept { return factor; }

    // Upsamples numChannels (1 or 2) channels of n host samples; the result stays in the oversampler,
    // n * factor samples per channel at channel (ch), for the caller to process in place.
    void up (const float* const* input, int numChannels, int n) noexcept;
    float* channel (int ch) noexcept { return stages.empty() ? nullptr : stages.back().buffer[static_cast<size_t> (ch)].data(); }

    // Downsamples the processed block (n host samples' worth) into output.
    void down (float* const* output, int numChannels, int n) noexcept;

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

    // The whole cascade in one loop, for the section counts it is built for (chosen in prepare).
    template <int S0, int S1, int... More>
    struct Fused;
    using UpRun = void (*) (HalfBandOversampler&, const float* const*, int, int) noexcept;
    using DownRun = void (*) (HalfBandOversampler&, float* const*, int, int) noexcept;

    std::vector<Stage> stages;
    UpRun fusedUp = nullptr;
    DownRun fusedDown = nullptr;
    int factor = 1;
};
} // namespace zalmor::dsp
