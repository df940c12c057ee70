#pragma once

// Inner-loop forms of the pedal circuits' filters: local copies of the coefficients and states that a
// circuit runs over a block (so the recurrences stay in registers) and stores back afterwards. One channel
// runs on floats; two run side by side in the lanes of one vector, each lane with exactly the operations
// of the one-channel form (so the same results), half the instructions and no spills. OnePoleRun reorders
// the one-pole's recurrence so that fewer operations wait for the previous sample, which rounds a little
// differently from OnePole (far below -100 dB of the signal); the others keep their filter's arithmetic.
// Audio thread, no allocation.

#include "dsp/Biquad.h"
#include "dsp/DcBlocker.h"
#include "dsp/OnePole.h"
#include "dsp/Snap.h"

#include <juce_dsp/juce_dsp.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace zalmor::dsp::pedalkernels
{
// Two channels in lanes 0 and 1 (lanes 2 and 3 carry zeros).
typedef float Stereo __attribute__ ((vector_size (16)));
typedef std::int32_t StereoMask __attribute__ ((vector_size (16)));
typedef double StereoDouble __attribute__ ((vector_size (16)));

template <int C>
struct Lanes;

template <>
struct Lanes<1>
{
    using T = float;
    using D = double;
    template <typename Get>
    static T gather (Get get) noexcept { return get (0); }
    static T load (float* const* data, int i) noexcept { return data[0][i]; }
    static void store (float* const* data, int i, T v) noexcept { data[0][i] = v; }
    // Every sample in turn replaced by f (sample).
    template <typename F>
    static void map (float* const* data, int numSamples, F&& f) noexcept
    {
        float* x = data[0];
        for (int i = 0; i < numSamples; ++i)
            x[i] = f (x[i]);
    }
    static float lane (T v, int) noexcept { return v; }
    static D toDouble (T v) noexcept { return static_cast<double> (v); }
    static T toFloat (D v) noexcept { return static_cast<float> (v); }
};

template <>
struct Lanes<2>
{
    using T = Stereo;
    using D = StereoDouble;
    template <typename Get>
    static T gather (Get get) noexcept { return T { get (0), get (1), 0.0f, 0.0f }; }
    static T load (float* const* data, int i) noexcept { return T { data[0][i], data[1][i], 0.0f, 0.0f }; }
    static void store (float* const* data, int i, T v) noexcept
    {
        data[0][i] = v[0];
        data[1][i] = v[1];
    }
    // Every sample pair in turn replaced by f (pair): four of each channel are read and written at a time
    // (interleaved and taken apart in registers), f still sees one pair with zeros in lanes 2 and 3.
    template <typename F>
    static void map (float* const* data, int numSamples, F&& f) noexcept
    {
        float* left = data[0];
        float* right = data[1];
        int i = 0;
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps();
        for (; i + 4 <= numSamples; i += 4)
        {
            const __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
            const __m128 first = _mm_unpacklo_ps (l, r), second = _mm_unpackhi_ps (l, r);
            const auto y0 = std::bit_cast<__m128> (f (std::bit_cast<T> (_mm_movelh_ps (first, zero))));
            const auto y1 = std::bit_cast<__m128> (f (std::bit_cast<T> (_mm_movehl_ps (zero, first))));
            const auto y2 = std::bit_cast<__m128> (f (std::bit_cast<T> (_mm_movelh_ps (second, zero))));
            const auto y3 = std::bit_cast<__m128> (f (std::bit_cast<T> (_mm_movehl_ps (zero, second))));
            const __m128 a = _mm_movelh_ps (y0, y1), b = _mm_movelh_ps (y2, y3);
            _mm_storeu_ps (left + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (right + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
        }
#endif
        for (; i < numSamples; ++i)
            store (data, i, f (load (data, i)));
    }
    static float lane (T v, int ch) noexcept { return v[ch]; }
    static D toDouble (T v) noexcept { return D { static_cast<double> (v[0]), static_cast<double> (v[1]) }; }
    static T toFloat (D v) noexcept { return T { static_cast<float> (v[0]), static_cast<float> (v[1]), 0.0f, 0.0f }; }
};

// The element operations the circuits need, per lane as the scalar library does them.
// The flush, with snapToZero's rule, on a predicted branch: as a compare and mask (the compiler's choice
// for the plain form) it would lengthen every recurrence through the state by a compare and two logic
// operations. |v| < threshold is taken on the bits with the sign shifted out (the same answer for every
// value, NaN included), three cheap integer operations beside the recurrence.
inline float snapOf (float v) noexcept
{
    constexpr std::uint32_t threshold = std::bit_cast<std::uint32_t> (kSnapThreshold) << 1;
    if (__builtin_expect ((std::bit_cast<std::uint32_t> (v) << 1) < threshold, 0))
        return 0.0f;
    return v;
}
// Lanes 2 and 3 carry nothing, so only the two channels' lanes decide. The flush is rare and taken on a
// predicted branch, which keeps the compare off the recurrence that runs through the state.
inline Stereo snapOf (Stereo v) noexcept
{
    const auto bits = std::bit_cast<StereoMask> (v);
    const StereoMask tiny = std::bit_cast<Stereo> (bits & 0x7fffffff) < kSnapThreshold;
#if defined(__SSE2__)
    if (__builtin_expect ((_mm_movemask_ps (std::bit_cast<__m128> (tiny)) & 3) == 0, 1))
        return v;
#endif
    return std::bit_cast<Stereo> (bits & ~tiny);
}

inline float absOf (float v) noexcept { return std::abs (v); }
inline Stereo absOf (Stereo v) noexcept
{
    return std::bit_cast<Stereo> (std::bit_cast<StereoMask> (v) & 0x7fffffff);
}

inline float sqrtOf (float v) noexcept { return std::sqrt (v); }
inline Stereo sqrtOf (Stereo v) noexcept
{
#if defined(__SSE2__)
    return std::bit_cast<Stereo> (_mm_sqrt_ps (std::bit_cast<__m128> (v)));
#else
    return Stereo { std::sqrt (v[0]), std::sqrt (v[1]), std::sqrt (v[2]), std::sqrt (v[3]) };
#endif
}

// a if the condition holds, else b, lane by lane.
inline float choose (bool condition, float a, float b) noexcept { return condition ? a : b; }
inline Stereo choose (StereoMask condition, Stereo a, Stereo b) noexcept { return condition ? a : b; }

// The lanes of the first C channels' member `m` of filters[ch].
template <int C, typename Filter, typename Member>
typename Lanes<C>::T lanesOf (const Filter (&filters)[2], Member m) noexcept
{
    return Lanes<C>::gather ([&] (int ch) { return static_cast<float> (filters[ch].*m); });
}

// A one-pole as state (1 - c) + c x: one multiply and one add per sample on the state's chain.
template <int C>
struct OnePoleRun
{
    using T = typename Lanes<C>::T;
    T keep, coef, state;

    explicit OnePoleRun (const OnePole (&p)[2]) noexcept
        : keep (Lanes<C>::gather ([&] (int ch) { return 1.0f - p[ch].coef; })),
          coef (lanesOf<C> (p, &OnePole::coef)), state (lanesOf<C> (p, &OnePole::state)) {}
    void storeTo (OnePole (&p)[2]) const noexcept
    {
        for (int ch = 0; ch < C; ++ch)
            p[ch].state = Lanes<C>::lane (state, ch);
    }

    T lowPass (T x) noexcept
    {
        state = snapOf (state * keep + coef * x);
        return state;
    }
    T highPass (T x) noexcept { return x - lowPass (x); }
};

// A one-pole with OnePole's own arithmetic, where the faster form's rounding would carry too far (into a
// hard clipper's choice between its two forms).
template <int C>
struct OnePoleCopy
{
    using T = typename Lanes<C>::T;
    T coef, state;

    explicit OnePoleCopy (const OnePole (&p)[2]) noexcept
        : coef (lanesOf<C> (p, &OnePole::coef)), state (lanesOf<C> (p, &OnePole::state)) {}
    void storeTo (OnePole (&p)[2]) const noexcept
    {
        for (int ch = 0; ch < C; ++ch)
            p[ch].state = Lanes<C>::lane (state, ch);
    }

    T lowPass (T x) noexcept
    {
        state = snapOf (state + (x - state) * coef);
        return state;
    }
    T highPass (T x) noexcept { return x - lowPass (x); }
};

// A Biquad's section with its arithmetic unchanged: reordering it moves the narrow, high-Q sections of the
// oversampled circuits too far (to about -60 dB).
template <int C>
struct BiquadRun
{
    using T = typename Lanes<C>::T;
    T b0, b1, b2, a1, a2, s1, s2;

    explicit BiquadRun (const Biquad (&q)[2]) noexcept
        : b0 (lanesOf<C> (q, &Biquad::b0)), b1 (lanesOf<C> (q, &Biquad::b1)), b2 (lanesOf<C> (q, &Biquad::b2)),
          a1 (lanesOf<C> (q, &Biquad::a1)), a2 (lanesOf<C> (q, &Biquad::a2)), s1 (lanesOf<C> (q, &Biquad::s1)),
          s2 (lanesOf<C> (q, &Biquad::s2)) {}
    void storeTo (Biquad (&q)[2]) const noexcept
    {
        for (int ch = 0; ch < C; ++ch)
        {
            q[ch].s1 = Lanes<C>::lane (s1, ch);
            q[ch].s2 = Lanes<C>::lane (s2, ch);
        }
    }

    T process (T x) noexcept
    {
        const T y = b0 * x + s1;
        s1 = snapOf (b1 * x - a1 * y + s2);
        s2 = snapOf (b2 * x - a2 * y);
        return y;
    }
};

// A DcBlocker with its arithmetic unchanged.
template <int C>
struct DcRun
{
    using T = typename Lanes<C>::T;
    T pole, x1, y1;

    explicit DcRun (const DcBlocker (&d)[2]) noexcept
        : pole (lanesOf<C> (d, &DcBlocker::pole)), x1 (lanesOf<C> (d, &DcBlocker::x1)), y1 (lanesOf<C> (d, &DcBlocker::y1)) {}
    void storeTo (DcBlocker (&d)[2]) const noexcept
    {
        for (int ch = 0; ch < C; ++ch)
        {
            d[ch].x1 = Lanes<C>::lane (x1, ch);
            d[ch].y1 = Lanes<C>::lane (y1, ch);
        }
    }

    T process (T x) noexcept
    {
        const T y = snapOf ((x - x1) + pole * y1);
        x1 = x;
        y1 = y;
        return y;
    }
};

// Runs a circuit's last loop as body (finish). While the frame has opened its output DC blocker and level
// to the circuit, finish applies them (their states go back to the blockers and `applied` is set), so their
// recurrence overlaps the circuit's own; otherwise finish passes the value on.
template <int C, typename Body>
void withOutputStage (bool open, DcBlocker (&blockers)[2], float level, bool& applied, Body&& body)
{
    using T = typename Lanes<C>::T;
    if (open)
    {
        DcRun<C> outputDc (blockers);
        body ([&] (T v) { return level * outputDc.process (v); });
        outputDc.storeTo (blockers);
        applied = true;
    }
    else
        body ([] (T v) { return v; });
}

// Runs a circuit over the oversampled block in the one-channel or the two-lane form:
// circuit (std::integral_constant<int, C>, channel pointers, numSamples).
template <typename Circuit>
void runOnChannels (juce::dsp::AudioBlock<float>& block, int numSamples, int numChannels, Circuit&& circuit)
{
    float* data[2] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    if (numChannels > 1)
        circuit (std::integral_constant<int, 2> {}, data, numSamples);
    else
        circuit (std::integral_constant<int, 1> {}, data, numSamples);
}
} // namespace zalmor::dsp::pedalkernels
