/*
 * Raises one or two audio channels to 2, 4, 8 or 16 times the sample rate and brings them back,
 * through a cascade of half-band stages built from allpass sections. prepare must run first: it
 * designs the coefficients, sizes the states and buffers and looks up fused loops for the
 * resulting section counts. up leaves its result in the last stage's buffer and down starts from
 * that same buffer, so work at the high rate belongs between the two calls. Where no fused loop
 * was found, both walk the stages one at a time through dispatch and Branches, on the same state
 * vectors the fused loops use.
 */
#include "dsp/HalfBandOversampler.h"

#include "dsp/HalfBandKernelLoops.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zalmor::dsp
{
namespace
{
// Vector extension types: arithmetic works lane by lane and a lane can be read by index. M4 has
// the integer lanes a per-lane ?: takes as its condition.
typedef float V4 __attribute__ ((vector_size (16)));
typedef int M4 __attribute__ ((vector_size (16)));

// Coefficients of one direction of a stage in JUCE's order: the direct path's allpass sections, then the
// delayed path's after its pure delay.
std::vector<float> designStage (float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth,
                                                                                                    stopbandDb);
    std::vector<float> coefficients;
    // Each section is a first-order allpass once its branch runs at the lower rate, so a single
    // coefficient describes it.
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // Starts at 1 because entry 0 is the pure delay. The loops supply that delay themselves: upRun
    // by writing the delayed branch to the odd output samples, downRun by holding that branch's
    // result for one host sample.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    return coefficients;
}

// One direction of a stage as vectors: lanes 0 and 1 are channel 0's direct and delayed branch, lanes 2
// and 3 channel 1's. JUCE splits the N sections as N - N/2 direct and N/2 delayed; section j of each
// branch runs in the same vector, and an odd direct section runs alone at the end with its lanes masked.
// P (pairs) and L (the lone section) fixed at compile time keep every state in a register; P = 0 takes
// them from the run-time count.
constexpr int kMaxPairs = 16;
// 33 sections: 16 pairs and a lone one. Only the assertions in prepare use it, hence maybe_unused
// for builds where those compile to nothing.
[[maybe_unused]] constexpr size_t kMaxSections = 2 * kMaxPairs + 1;

// Lives for one call: the constructor gathers the states from the per-channel vectors, run
// advances them sample by sample, and store scatters them back. With P > 0 the template arguments
// replace the run-time count, so they must match the size of c, as dispatch ensures. For N = 5,
// direct is 3 and delayed is 2: the pairs take coefficients 0 with 3 and 1 with 4, and coefficient
// 2 is the lone section.
template <int P, bool L>
struct Branches
{
    static constexpr int maxPairs = kMaxPairs;
    int pairs = 0;
    bool lone = false;
    // One slot more than the pairs, for the lone section at index pairs.
    V4 a[maxPairs + 1] {};
    V4 s[maxPairs + 1] {};

    Branches (const std::vector<float>& c, std::vector<float> (&states)[HalfBandOversampler::maxChannels])
    {
        const int N = static_cast<int> (c.size());
        const int delayed = N / 2, direct = N - delayed;
        pairs = P > 0 ? P : std::min (delayed, maxPairs);
        lone = P > 0 ? L : direct > delayed;
        for (int j = 0; j < pairs; ++j)
        {
            // Both channels share the coefficients, so the two values repeat; only the states
            // below differ by channel.
            a[j] = V4 { c[static_cast<size_t> (j)], c[static_cast<size_t> (direct + j)], c[static_cast<size_t> (j)],
                        c[static_cast<size_t> (direct + j)] };
            s[j] = V4 { states[0][static_cast<size_t> (j)], states[0][static_cast<size_t> (direct + j)],
                        states[1][static_cast<size_t> (j)], states[1][static_cast<size_t> (direct + j)] };
        }
        if (lone)
        {
            // The last direct section, which has no delayed partner. It comes after all the pairs,
            // so the direct branch keeps its order.
            const float al = c[static_cast<size_t> (direct - 1)];
            a[pairs] = V4 { al, 0.0f, al, 0.0f };
            s[pairs] = V4 { states[0][static_cast<size_t> (direct - 1)], 0.0f, states[1][static_cast<size_t> (direct - 1)], 0.0f };
        }
    }

    // output = alpha * input + state; state = input - alpha * output, section by section.
    V4 run (V4 x) noexcept
    {
        const int count = P > 0 ? P : pairs;
        for (int j = 0; j < count; ++j)
        {
            const V4 out = a[j] * x + s[j];
            s[j] = x - a[j] * out;
            x = out;
        }
        if (P > 0 ? L : lone)
        {
            // A lane of -1 has all bits set and takes the new value, a lane of 0 keeps the old
            // one. The zero coefficient in the delayed lanes could not replace the mask: a section
            // with coefficient 0 outputs its state and stores its input, which would delay that
            // branch by one sample.
            const M4 loneMask { -1, 0, -1, 0 };
            const int j = count;
            const V4 out = a[j] * x + s[j];
            s[j] = loneMask ? x - a[j] * out : s[j];
            x = loneMask ? out : x;
        }
        return x;
    }

    // Writes back only the channels that ran. After a mono call, channel 1's states keep their
    // earlier values apart from the flush, although its lanes were loaded and run on zeros.
    void store (const std::vector<float>& c, std::vector<float> (&states)[HalfBandOversampler::maxChannels],
                int numChannels) const noexcept
    {
        const int N = static_cast<int> (c.size());
        const int delayed = N / 2, direct = N - delayed;
        for (int ch = 0; ch < std::min (numChannels, HalfBandOversampler::maxChannels); ++ch)
        {
            for (int j = 0; j < pairs; ++j)
            {
                // Lane 2 * ch is the channel's direct branch and the next lane its delayed one,
                // mirroring the constructor's layout.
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

// Doubles the rate of one stage: n samples in, 2 * n out per channel. The output buffers must not
// overlap the input, as two samples are written for each one read.
template <int P, bool L>
void upRun (std::vector<float>& coefficients, std::vector<float> (&states)[HalfBandOversampler::maxChannels],
            const float* const* input, int numChannels, int n, float* out0, float* out1) noexcept
{
    Branches<P, L> branches (coefficients, states);
    const float* in0 = input[0];
    if (numChannels > 1)
    {
        const float* in1 = input[1];
        for (int i = 0; i < n; ++i)
        {
            // Both branches get the same input sample. The direct result becomes the even output
            // and the delayed result the odd one, so neither branch ever computes at the higher
            // rate.
            const V4 y = branches.run (V4 { in0[i], in0[i], in1[i], in1[i] });
            out0[2 * i] = y[0];
            out0[2 * i + 1] = y[1];
            out1[2 * i] = y[2];
            out1[2 * i + 1] = y[3];
        }
    }
    else
        for (int i = 0; i < n; ++i)
        {
            // Mono: the other two lanes run on zeros, and out1 is left untouched.
            const V4 y = branches.run (V4 { in0[i], in0[i], 0.0f, 0.0f });
            out0[2 * i] = y[0];
            out0[2 * i + 1] = y[1];
        }
    branches.store (coefficients, states, numChannels);
}

// Halves the rate of one stage: 2 * n samples in, n out per channel. Even samples feed the direct
// branch and odd ones the delayed branch.
template <int P, bool L>
void downRun (std::vector<float>& coefficients, std::vector<float> (&states)[HalfBandOversampler::maxChannels],
              float (&delay)[HalfBandOversampler::maxChannels], const float* in0, const float* in1, int numChannels,
              int n, float* const* output) noexcept
{
    Branches<P, L> branches (coefficients, states);
    float* out0 = output[0];
    float delay0 = delay[0], delay1 = delay[1];
    if (numChannels > 1)
    {
        float* out1 = output[1];
        for (int i = 0; i < n; ++i)
        {
            const V4 y = branches.run (V4 { in0[2 * i], in0[2 * i + 1], in1[2 * i], in1[2 * i + 1] });
            // The delayed branch's result from the previous pair joins the direct result of this
            // one, and the 0.5 averages the two branches. After a reset the first output is
            // therefore y[0] * 0.5, and y[1] waits for the second. The pending value must be used
            // before the next line replaces it.
            out0[i] = (delay0 + y[0]) * 0.5f;
            delay0 = y[1];
            out1[i] = (delay1 + y[2]) * 0.5f;
            delay1 = y[3];
        }
        // Saved only when channel 1 ran, so that a mono call leaves its pending sample alone, as
        // store does with its states.
        delay[1] = delay1;
    }
    else
        for (int i = 0; i < n; ++i)
        {
            const V4 y = branches.run (V4 { in0[2 * i], in0[2 * i + 1], 0.0f, 0.0f });
            out0[i] = (delay0 + y[0]) * 0.5f;
            delay0 = y[1];
        }
    delay[0] = delay0;
    branches.store (coefficients, states, numChannels);
}

// The instantiation for a direction's section count: up to four pairs with or without the lone section.
template <template <int, bool> class Run, typename... Args>
void dispatch (size_t sections, Args&&... args)
{
    const int pairs = static_cast<int> (sections / 2);
    const bool lone = sections % 2 != 0;
    // The key equals the section count: 7 sections are 3 pairs and a lone one, so 3 * 2 + 1 = 7
    // selects Run<3, true>.
    switch (pairs * 2 + (lone ? 1 : 0))
    {
        case 2: return Run<1, false>::go (args...);
        case 3: return Run<1, true>::go (args...);
        case 4: return Run<2, false>::go (args...);
        case 5: return Run<2, true>::go (args...);
        case 6: return Run<3, false>::go (args...);
        case 7: return Run<3, true>::go (args...);
        case 8: return Run<4, false>::go (args...);
        case 9: return Run<4, true>::go (args...);
        // Counts of 0, 1 or 10 and more. With P = 0, Branches ignores L and works out both the
        // pairs and the lone section from the coefficients.
        default: return Run<0, false>::go (args...);
    }
}

// A function template cannot be passed as a template template argument, so this struct carries
// upRun into dispatch; Down does the same for downRun.
template <int P, bool L>
struct Up
{
    template <typename... Args>
    static void go (Args&&... args) { upRun<P, L> (args...); }
};

template <int P, bool L>
struct Down
{
    template <typename... Args>
    static void go (Args&&... args) { downRun<P, L> (args...); }
};
} // namespace

// Allocates, so it must not run on the audio thread. Later calls to up and down must keep n within
// maxBlockSize, since the buffers are sized from it here.
void HalfBandOversampler::prepare (int order, int maxBlockSize, Form form)
{
    // Four stages at most, which is also the size of the count arrays below.
    order = std::clamp (order, 1, 4);
    factor = 1 << order;
    const size_t block = static_cast<size_t> (std::max (1, maxBlockSize));
    stages.clear();
    stages.resize (static_cast<size_t> (order));
    for (int n = 0; n < order; ++n)
    {
        // The settings juce::dsp::Oversampling uses for this stage at maximum quality.
        const float twUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        // The first stage gets half the transition width, 0.05 up and 0.06 down against 0.10 and
        // 0.12 later, as it filters closest to the edge of the host's band.
        const float twDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        auto& stage = stages[static_cast<size_t> (n)];
        // The stopband target relaxes by 10 dB per stage: -90, -80, -70, -60 on the way up and
        // -75, -65, -55, -45 on the way down.
        stage.coefficientsUp = designStage (twUp, -90.0f + 10.0f * static_cast<float> (n));
        stage.coefficientsDown = designStage (twDown, -75.0f + 10.0f * static_cast<float> (n));
        jassert (stage.coefficientsUp.size() <= kMaxSections);
        jassert (stage.coefficientsDown.size() <= kMaxSections);
        for (int ch = 0; ch < maxChannels; ++ch)
        {
            stage.statesUp[ch].assign (stage.coefficientsUp.size(), 0.0f);
            stage.statesDown[ch].assign (stage.coefficientsDown.size(), 0.0f);
            // Stage n puts out 2^(n + 1) samples per host sample: a block of 64 needs 128 at stage
            // 0 and 256 at stage 1.
            stage.buffer[ch].assign (block << (n + 1), 0.0f);
        }
    }
    for (auto& channel : filtered)
        channel.assign (block, 0.0f);

    // The cascades the pedals and the boost use run fused; any other falls back to stage by stage.
    int upCounts[4] {}, downCounts[4] {};
    for (int n = 0; n < order; ++n)
    {
        auto& stage = stages[static_cast<size_t> (n)];
        upCounts[n] = static_cast<int> (stage.coefficientsUp.size());
        downCounts[n] = static_cast<int> (stage.coefficientsDown.size());
        // The views hold raw pointers into the stage's vectors and delay array. They are taken
        // only after everything has its final size; resizing stages or these vectors later would
        // leave them dangling.
        upViews[n] = { stage.coefficientsUp.data(), { stage.statesUp[0].data(), stage.statesUp[1].data() }, nullptr };
        downViews[n] = { stage.coefficientsDown.data(),
                         { stage.statesDown[0].data(), stage.statesDown[1].data() },
                         stage.delayDown };
    }
    const auto& table = pickTable (form);
    formName = table.name;
    // A null result is valid and makes up, or down for that finish, take the stage-by-stage path.
    // Each direction and finish is looked up separately, so one can run fused while another does
    // not.
    fusedUp = table.up (upCounts, order);
    for (const auto finish : { Finish::none, Finish::softLimit, Finish::softLimitAndBlend })
        fusedDown[static_cast<int> (finish)] = table.down (downCounts, order, finish);
    reset();
}

// The CPU is queried once, at the first call, and the answer kept.
bool HalfBandOversampler::hasAvx2Form() noexcept
{
#if defined(ZALMOR_HAVE_AVX2_HALFBAND)
    // The source is built with FMA allowed too (never used, as contraction is off): both must be there.
    static const bool usable = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return usable;
#else
    return false;
#endif
}

// Also requires hasAvx2Form, so a build without the AVX2 source reports false here too.
bool HalfBandOversampler::hasAvx512Form() noexcept
{
#if defined(ZALMOR_HAVE_AVX512_HALFBAND)
    // As the saturators: only CPUs with VBMI2 too, which keep their clock under 512-bit arithmetic (the older
    // ones that would slow every core keep the AVX2 form).
    static const bool usable = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
                               && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512vbmi2")
                               && hasAvx2Form();
    return usable;
#else
    return false;
#endif
}

// Treats form as an upper limit and steps down from AVX-512 to AVX2 to baseline until the build
// and the CPU both have it, so a wider form than the machine offers can be requested.
const halfband_kernels::Table& HalfBandOversampler::pickTable (Form form) noexcept
{
    if (form == Form::automatic)
    {
        // The environment variable counts only for Form::automatic; a form named by the caller is
        // not overridden. Only the first character is tested.
        const char* forced = std::getenv ("ZALMOR_BASELINE_KERNELS");
        form = forced != nullptr && forced[0] == '1' ? Form::baseline : Form::avx512;
    }
#if defined(ZALMOR_HAVE_AVX512_HALFBAND)
    if (form == Form::avx512 && hasAvx512Form())
        return halfband_kernels::avx512Table();
#endif
    if (form == Form::avx512)
        form = Form::avx2;
#if defined(ZALMOR_HAVE_AVX2_HALFBAND)
    if (form == Form::avx2 && hasAvx2Form())
        return halfband_kernels::avx2Table();
#endif
    return halfband_kernels::baselineTable();
}

// Clears the signal history but keeps coefficients, sizes and views, so no new prepare is needed
// and nothing is allocated.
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
    dispatch<Up> (stage.coefficientsUp.size(), stage.coefficientsUp, stage.statesUp, input, numChannels, n,
                  stage.buffer[0].data(), stage.buffer[1].data());
}

void HalfBandOversampler::downStage (Stage& stage, float* const* output, int numChannels, int n) noexcept
{
    dispatch<Down> (stage.coefficientsDown.size(), stage.coefficientsDown, stage.statesDown, stage.delayDown,
                    stage.buffer[0].data(), stage.buffer[1].data(), numChannels, n, output);
}

// preFilter, when given, must point to one Biquad per channel. Either path filters at the host
// rate ahead of the first stage and leaves the advanced states in the caller's Biquads, so the
// next block continues from them.
void HalfBandOversampler::up (const float* const* input, int numChannels, int n, Biquad* preFilter) noexcept
{
    numChannels = std::clamp (numChannels, 1, maxChannels);
    if (fusedUp != nullptr)
    {
        auto& last = stages.back();
        // Zeroed so that channel 1's fields are defined when only one channel is copied in.
        halfband_kernels::PreFilter pre {};
        if (preFilter != nullptr)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const Biquad& q = preFilter[ch];
                pre.b0[ch] = q.b0;
                pre.b1[ch] = q.b1;
                pre.b2[ch] = q.b2;
                pre.a1[ch] = q.a1;
                pre.a2[ch] = q.a2;
                pre.s1[ch] = q.s1;
                pre.s2[ch] = q.s2;
            }
        // The fused loops store the states flushed.
        fusedUp (upViews, input, numChannels, n, last.buffer[0].data(), last.buffer[1].data(),
                 preFilter != nullptr ? &pre : nullptr);
        if (preFilter != nullptr)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // Only the states return, as the kernel does not change the coefficients.
                preFilter[ch].s1 = pre.s1[ch];
                preFilter[ch].s2 = pre.s2[ch];
            }
        return;
    }
    const float* filteredInput[maxChannels] = { filtered[0].data(), filtered[1].data() };
    // The filtered signal goes to a scratch buffer because the caller's input is const.
    if (preFilter != nullptr && ! stages.empty())
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                filtered[ch][static_cast<size_t> (i)] = preFilter[ch].process (input[ch][i]);
        input = filteredInput;
    }
    for (size_t k = 0; k < stages.size(); ++k)
    {
        if (k == 0)
        {
            upStage (stages[0], input, numChannels, n);
            continue;
        }
        // From stage 1 on, the input is the buffer the stage before has just filled, with n << k
        // samples. For n = 32 and two stages, stage 0 turns 32 into 64 and stage 1 turns 64 into
        // 128.
        const float* previous[maxChannels] = { stages[k - 1].buffer[0].data(), stages[k - 1].buffer[1].data() };
        upStage (stages[k], previous, numChannels, n << k);
    }
}

// Consumes the last stage's buffer. dry is read only for softLimitAndBlend and must then hold n *
// factor samples per channel, as the blend happens before the rate is lowered.
void HalfBandOversampler::down (float* const* output, int numChannels, int n, Finish finish, const float* const* dry,
                                float mix) noexcept
{
    numChannels = std::clamp (numChannels, 1, maxChannels);
    if (stages.empty())
        return;
    auto& last = stages.back();
    if (auto* fused = fusedDown[static_cast<int> (finish)]; fused != nullptr)
    {
        // dry[1] is looked up only with two channels, so a mono caller may pass an array of one
        // pointer.
        const halfband_kernels::DownSource source { { last.buffer[0].data(), last.buffer[1].data() },
                                                    { dry != nullptr ? dry[0] : nullptr,
                                                      dry != nullptr && numChannels > 1 ? dry[1] : nullptr },
                                                    mix };
        fused (downViews, source, numChannels, n, output);
        return;
    }
    if (finish != Finish::none)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* x = last.buffer[static_cast<size_t> (ch)].data();
            const float rest = 1.0f - mix;
            // Runs in place over the oversampled block, before any filtering, so that the down
            // stages can remove the harmonics the limiter adds above the host's band.
            for (int i = 0; i < n * factor; ++i)
            {
                const float u = x[i];
                const float u2 = u * u;
                // Nearly transparent for small u and levelling off towards 1 in magnitude: u = 1
                // gives 1 / 2^(1/4), about 0.84, and u = 2 gives about 0.985.
                x[i] = u / std::sqrt (std::sqrt (u2 * u2 + 1.0f));
                if (finish == Finish::softLimitAndBlend)
                    x[i] = mix * x[i] + rest * dry[ch][i];
            }
        }
    // Highest stage first, each writing into the buffer of the stage below, whose contents from
    // the way up are no longer needed. The test comes before the decrement: with three stages the
    // body runs for k = 2 and 1, leaving stage 0 to write to the host's output.
    for (size_t k = stages.size(); k-- > 1;)
    {
        float* previous[maxChannels] = { stages[k - 1].buffer[0].data(), stages[k - 1].buffer[1].data() };
        downStage (stages[k], previous, numChannels, n << k);
    }
    if (! stages.empty())
        downStage (stages[0], output, numChannels, n);
}
} // namespace zalmor::dsp

namespace zalmor::dsp::halfband_kernels
{
// The table is a static constant, so the returned reference stays valid for the whole run and
// callers may keep its name pointer, as prepare does.
const Table& baselineTable() noexcept
{
    static constexpr Table table { &detail::findUp, &detail::findDown, "baseline" };
    return table;
}
} // namespace zalmor::dsp::halfband_kernels
