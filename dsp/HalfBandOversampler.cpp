#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace zalmor::dsp
{
namespace
{
typedef float V4 __attribute__ ((vector_size (16)));
typedef int M4 __attribute__ ((vector_size (16)));

// Coefficients of one direction of a stage in JUCE's order: the direct path's allpass sections, then the
// delayed path's after its pure delay.
std::vector<float> designStage (float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth,
                                                                                                    stopbandDb);
    std::vector<float> coefficients;
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    return coefficients;
}

// One direction of a stage as vectors: lanes 0 and 1 are channel 0's direct and delayed branch, lanes 2
// and 3 channel 1's. JUCE splits the N sections as N - N/2 direct and N/2 delayed; section j of each
// branch runs in the same vector, and an odd direct section runs alone at the end with its lanes masked.
struct Branches
{
    static constexpr int maxPairs = 16;
    int pairs = 0;
    bool lone = false;
    V4 a[maxPairs + 1];
    V4 s[maxPairs + 1];
    M4 loneMask {};

    Branches (const std::vector<float>& c, std::vector<float> (&states)[HalfBandOversampler::maxChannels])
    {
        const int N = static_cast<int> (c.size());
        const int delayed = N / 2, direct = N - delayed;
        pairs = std::min (delayed, maxPairs);
        lone = direct > delayed;
        for (int j = 0; j < pairs; ++j)
        {
            a[j] = V4 { c[static_cast<size_t> (j)], c[static_cast<size_t> (direct + j)], c[static_cast<size_t> (j)],
                        c[static_cast<size_t> (direct + j)] };
            s[j] = V4 { states[0][static_cast<size_t> (j)], states[0][static_cast<size_t> (direct + j)],
                        states[1][static_cast<size_t> (j)], states[1][static_cast<size_t> (direct + j)] };
        }
        if (lone)
        {
            const float al = c[static_cast<size_t> (direct - 1)];
            a[pairs] = V4 { al, 0.0f, al, 0.0f };
            s[pairs] = V4 { states[0][static_cast<size_t> (direct - 1)], 0.0f, states[1][static_cast<size_t> (direct - 1)], 0.0f };
            loneMask = M4 { -1, 0, -1, 0 };
        }
    }

    // output = alpha * input + state; state = input - alpha * output, section by section.
    V4 run (V4 x) noexcept
    {
        for (int j = 0; j < pairs; ++j)
        {
            const V4 out = a[j] * x + s[j];
            s[j] = x - a[j] * out;
            x = out;
        }
        if (lone)
        {
            const V4 out = a[pairs] * x + s[pairs];
            s[pairs] = loneMask ? x - a[pairs] * out : s[pairs];
            x = loneMask ? out : x;
        }
        return x;
    }

    void store (const std::vector<float>& c, std::vector<float> (&states)[HalfBandOversampler::maxChannels],
                int numChannels) const noexcept
    {
        const int N = static_cast<int> (c.size());
        const int delayed = N / 2, direct = N - delayed;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int j = 0; j < pairs; ++j)
            {
                states[ch][static_cast<size_t> (j)] = s[j][2 * ch];
                states[ch][static_cast<size_t> (direct + j)] = s[j][2 * ch + 1];
            }
            if (lone)
                states[ch][static_cast<size_t> (direct - 1)] = s[pairs][2 * ch];
        }
        // JUCE flushes every channel's states after each call, whether it ran or not.
        for (auto& channelStates : states)
            for (float& v : channelStates)
                juce::dsp::util::snapToZero (v);
    }
};
} // namespace

void HalfBandOversampler::prepare (int order, int maxBlockSize)
{
    order = std::clamp (order, 1, 4);
    factor = 1 << order;
    const size_t block = static_cast<size_t> (std::max (1, maxBlockSize));
    stages.clear();
    stages.resize (static_cast<size_t> (order));
    for (int n = 0; n < order; ++n)
    {
        // The settings juce::dsp::Oversampling uses for this stage at maximum quality.
        const float twUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float twDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        auto& stage = stages[static_cast<size_t> (n)];
        stage.coefficientsUp = designStage (twUp, -90.0f + 10.0f * static_cast<float> (n));
        stage.coefficientsDown = designStage (twDown, -75.0f + 10.0f * static_cast<float> (n));
        jassert (stage.coefficientsUp.size() <= 2 * Branches::maxPairs + 1);
        jassert (stage.coefficientsDown.size() <= 2 * Branches::maxPairs + 1);
        for (int ch = 0; ch < maxChannels; ++ch)
        {
            stage.statesUp[ch].assign (stage.coefficientsUp.size(), 0.0f);
            stage.statesDown[ch].assign (stage.coefficientsDown.size(), 0.0f);
            stage.buffer[ch].assign (block << (n + 1), 0.0f);
        }
    }
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        for (int ch = 0; ch < maxChannels; ++ch)
        {
            std::fill (stage.statesUp[ch].begin(), stage.statesUp[ch].end(), 0.0f);
            std::fill (stage.statesDown[ch].begin(), stage.statesDown[ch].end(), 0.0f);
            std::fill (stage.buffer[ch].begin(), stage.buffer[ch].end(), 0.0f);
            stage.delayDown[ch] = 0.0f;
        }
}

void HalfBandOversampler::upStage (Stage& stage, const float* const* input, int numChannels, int n) noexcept
{
    Branches branches (stage.coefficientsUp, stage.statesUp);
    const float* in0 = input[0];
    const float* in1 = numChannels > 1 ? input[1] : nullptr;
    float* out0 = stage.buffer[0].data();
    float* out1 = stage.buffer[1].data();
    for (int i = 0; i < n; ++i)
    {
        const float x0 = in0[i], x1 = in1 != nullptr ? in1[i] : 0.0f;
        const V4 y = branches.run (V4 { x0, x0, x1, x1 });
        out0[2 * i] = y[0];
        out0[2 * i + 1] = y[1];
        if (in1 != nullptr)
        {
            out1[2 * i] = y[2];
            out1[2 * i + 1] = y[3];
        }
    }
    branches.store (stage.coefficientsUp, stage.statesUp, numChannels);
}

void HalfBandOversampler::downStage (Stage& stage, float* const* output, int numChannels, int n) noexcept
{
    Branches branches (stage.coefficientsDown, stage.statesDown);
    const bool two = numChannels > 1;
    const float* in0 = stage.buffer[0].data();
    const float* in1 = stage.buffer[1].data();
    float* out0 = output[0];
    float* out1 = two ? output[1] : nullptr;
    float delay0 = stage.delayDown[0], delay1 = stage.delayDown[1];
    for (int i = 0; i < n; ++i)
    {
        const V4 y = branches.run (V4 { in0[2 * i], in0[2 * i + 1], two ? in1[2 * i] : 0.0f, two ? in1[2 * i + 1] : 0.0f });
        out0[i] = (delay0 + y[0]) * 0.5f;
        delay0 = y[1];
        if (two)
        {
            out1[i] = (delay1 + y[2]) * 0.5f;
            delay1 = y[3];
        }
    }
    stage.delayDown[0] = delay0;
    if (two)
        stage.delayDown[1] = delay1;
    branches.store (stage.coefficientsDown, stage.statesDown, numChannels);
}

void HalfBandOversampler::up (const float* const* input, int numChannels, int n) noexcept
{
    numChannels = std::clamp (numChannels, 1, maxChannels);
    for (size_t k = 0; k < stages.size(); ++k)
    {
        if (k == 0)
        {
            upStage (stages[0], input, numChannels, n);
            continue;
        }
        const float* previous[maxChannels] = { stages[k - 1].buffer[0].data(), stages[k - 1].buffer[1].data() };
        upStage (stages[k], previous, numChannels, n << k);
    }
}

void HalfBandOversampler::down (float* const* output, int numChannels, int n) noexcept
{
    numChannels = std::clamp (numChannels, 1, maxChannels);
    for (size_t k = stages.size(); k-- > 1;)
    {
        float* previous[maxChannels] = { stages[k - 1].buffer[0].data(), stages[k - 1].buffer[1].data() };
        downStage (stages[k], previous, numChannels, n << k);
    }
    if (! stages.empty())
        downStage (stages[0], output, numChannels, n);
}
} // namespace zalmor::dsp
