// How many times faster than real time each pedal and effect runs on one core, on a stereo guitar-like
// signal at 48 kHz in 256-sample blocks, with typical settings. Not a test: it prints and exits.

#include "dsp/BoostStage.h"
#include "dsp/FxRack.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/PedalBoard.h"
#include "dsp/SaturatorKernels.h"
#include "dsp/Saturators.h"
#include "dsp/TransposeShifter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <time.h>

using namespace zalmor::dsp;

namespace
{
// CPU time of this thread: a shared machine's other work does not count against the module.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kSeconds = 2.0;
constexpr int kRuns = 5;

// A decaying plucked chord with a little noise, refreshed every two seconds.
void fillInput (juce::AudioBuffer<float>& buffer, long long& sample)
{
    static std::mt19937 noise (7);
    std::uniform_real_distribution<float> hiss (-1.0e-3f, 1.0e-3f);
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++sample)
    {
        const double t = static_cast<double> (sample % 96000) / kRate;
        const double env = 0.5 * std::exp (-2.5 * t);
        const double v = env * (std::sin (2.0 * M_PI * 110.0 * t) + 0.6 * std::sin (2.0 * M_PI * 164.8 * t)
                                + 0.4 * std::sin (2.0 * M_PI * 220.0 * t));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, static_cast<float> (v) + hiss (noise));
    }
}

double realTimeFactor (int channels, const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    juce::AudioBuffer<float> buffer (channels, kBlock);
    long long sample = 0;
    const int blocks = static_cast<int> (kSeconds * kRate / kBlock);
    for (int b = 0; b < blocks / 8; ++b) // warm up
    {
        fillInput (buffer, sample);
        process (buffer);
    }
    // The best of several runs: on a shared machine the slower ones measure the neighbours.
    double best = 0.0;
    for (int run = 0; run < kRuns; ++run)
    {
        double busy = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            fillInput (buffer, sample);
            const double start = threadSeconds();
            process (buffer);
            busy += threadSeconds() - start;
        }
        best = std::max (best, (blocks * kBlock / kRate) / busy);
    }
    return best;
}

void report (const char* name, double factor) { std::printf ("%-26s %9.1f x real time\n", name, factor); }

// With a name part given on the command line, only the pedals whose name contains it run.
std::string pedalFilter;

template <typename Pedal, typename Update>
void benchPedal (const char* name, Update update)
{
    if (std::string (name).find (pedalFilter) == std::string::npos)
        return;
    auto pedal = std::make_unique<Pedal>();
    pedal->prepare (kRate, kBlock);
    pedal->enabled = true;
    update (*pedal);
    report (name, realTimeFactor (2, [&] (juce::AudioBuffer<float>& b) { pedal->process (b); }));
}

// The saturators alone, on a 110 Hz sine at four times the rate: gentle (0.3), in the knee (3), driven (30).
template <typename Run>
void benchSaturator (const char* name, double amplitude, Run run)
{
    constexpr int n = 1 << 16;
    std::vector<float> input (n);
    for (int i = 0; i < n; ++i)
        input[static_cast<size_t> (i)] = static_cast<float> (amplitude * std::sin (2.0 * M_PI * 110.0 * i / (4.0 * kRate)));
    volatile float sink = 0.0f;
    constexpr int rounds = 16;
    double best = 0.0;
    for (int r = 0; r < kRuns; ++r)
    {
        const double start = threadSeconds();
        for (int k = 0; k < rounds; ++k)
            for (float x : input)
                sink = sink + run (x);
        const double seconds = threadSeconds() - start;
        best = std::max (best, rounds * n / seconds / 1.0e6);
    }
    std::printf ("%-16s at %4.1f %9.1f Msamples/s\n", name, amplitude, best);
}

// The block forms of the saturators on the same signal, in runs of 256 samples.
template <typename Run>
void benchSaturatorBlocks (const char* name, double amplitude, Run run)
{
    constexpr int n = 1 << 16;
    std::vector<float> input (n), work (n);
    for (int i = 0; i < n; ++i)
        input[static_cast<size_t> (i)] = static_cast<float> (amplitude * std::sin (2.0 * M_PI * 110.0 * i / (4.0 * kRate)));
    constexpr int rounds = 16;
    double best = 0.0;
    volatile float sink = 0.0f;
    for (int r = 0; r < kRuns; ++r)
    {
        double seconds = 0.0;
        for (int k = 0; k < rounds; ++k)
        {
            work = input;
            const double start = threadSeconds();
            for (int i = 0; i < n; i += 256)
                run (work.data() + i, 256);
            seconds += threadSeconds() - start;
            sink = sink + work[123];
        }
        best = std::max (best, rounds * n / seconds / 1.0e6);
    }
    std::printf ("%-16s at %4.1f %9.1f Msamples/s (blocks)\n", name, amplitude, best);
}
// Each form of the saturators' block arithmetic (baseline, AVX2, AVX-512 where the CPU has them) on the same
// signals, the forms taking turns round by round so that a shared machine's swings hit them alike: the
// sine above, a chord of five partials at eight times the rate and low-passed noise (what a driven pedal
// stage hands its clipper: wide steps over many pieces of the table), each at three drives.
void benchKernelForms()
{
    namespace kernels = zalmor::dsp::saturator_kernels;
    std::vector<const kernels::Kernels*> forms { &kernels::baseline() };
    for (const auto* form : { kernels::avx2(), kernels::avx512() })
        if (form != nullptr)
            forms.push_back (form);
    constexpr int n = 1 << 15;
    constexpr int rounds = 8;
    const char* const signals[] = { "sine", "chord", "noise" };
    for (const char* signal : signals)
        for (double amplitude : { 0.3, 3.0, 30.0 })
        {
            std::vector<float> input (n), work (n);
            juce::Random random (7);
            double lowPassed = 0.0;
            for (int i = 0; i < n; ++i)
            {
                double v = std::sin (2.0 * M_PI * 110.0 * i / (4.0 * kRate));
                if (signal == signals[1])
                {
                    v = 0.0;
                    for (double f : { 82.4, 123.5, 164.8, 207.7, 329.6 })
                        v += 0.3 * std::sin (2.0 * M_PI * f * i / (8.0 * kRate));
                }
                else if (signal == signals[2])
                {
                    // White noise through a one-pole at about 3 kHz of the 192 kHz rate, about unit RMS.
                    lowPassed += 0.1 * (2.0 * random.nextDouble() - 1.0 - lowPassed);
                    v = 4.0 * lowPassed;
                }
                input[static_cast<size_t> (i)] = static_cast<float> (amplitude * v);
            }
            std::vector<double> bestAsym (forms.size()), bestTanh (forms.size());
            volatile float sink = 0.0f;
            for (int r = 0; r < kRuns * 2; ++r)
                for (size_t f = 0; f < forms.size(); ++f)
                {
                    for (const bool asym : { true, false })
                    {
                        float xPrev = 0.0f;
                        double fPrev = 0.0, seconds = 0.0;
                        for (int k = 0; k < rounds; ++k)
                        {
                            work = input;
                            const double start = threadSeconds();
                            for (int i = 0; i < n; i += 256)
                            {
                                if (asym)
                                    forms[f]->asym (work.data() + i, 256, 0.03f, 1.06f, 0.967f, 0.029989893f, xPrev, fPrev);
                                else
                                    forms[f]->tanh (work.data() + i, 256, xPrev, fPrev);
                            }
                            seconds += threadSeconds() - start;
                            sink = sink + work[123];
                        }
                        auto& best = asym ? bestAsym[f] : bestTanh[f];
                        best = std::max (best, rounds * n / seconds / 1.0e6);
                    }
                }
            for (size_t f = 0; f < forms.size(); ++f)
                std::printf ("%-8s %-6s at %4.1f: AsymAdaaTanh %7.1f, AdaaTanh %7.1f Msamples/s (blocks)\n", forms[f]->name,
                             signal, amplitude, bestAsym[f], bestTanh[f]);
        }
}

// The pedals' half-band cascades in each form this CPU has, taking turns round by round: up, then down with the
// frame's limiter and blend, 128-sample host blocks, mono and stereo, x4 and x8. Host samples per second.
void benchHalfBand()
{
    using Form = HalfBandOversampler::Form;
    std::vector<Form> forms { Form::baseline };
    if (HalfBandOversampler::hasAvx2Form())
        forms.push_back (Form::avx2);
    if (HalfBandOversampler::hasAvx512Form())
        forms.push_back (Form::avx512);
    constexpr int block = 128;
    constexpr int blocks = 2000;
    for (const int order : { 2, 3 })
        for (const int channels : { 1, 2 })
        {
            std::vector<HalfBandOversampler> oversamplers (forms.size());
            for (size_t f = 0; f < forms.size(); ++f)
                oversamplers[f].prepare (order, block, forms[f]);
            juce::AudioBuffer<float> in (2, block), out (2, block), dry (2, block << order);
            std::mt19937 gen (3);
            std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < block; ++i)
                    in.setSample (ch, i, dist (gen));
                for (int i = 0; i < (block << order); ++i)
                    dry.setSample (ch, i, dist (gen));
            }
            std::vector<double> bestUp (forms.size()), bestDown (forms.size());
            for (int r = 0; r < kRuns * 2; ++r)
                for (size_t f = 0; f < forms.size(); ++f)
                {
                    auto& os = oversamplers[f];
                    double up = 0.0, down = 0.0;
                    for (int b = 0; b < blocks; ++b)
                    {
                        const double start = threadSeconds();
                        os.up (in.getArrayOfReadPointers(), channels, block);
                        const double middle = threadSeconds();
                        os.down (out.getArrayOfWritePointers(), channels, block,
                                 HalfBandOversampler::Finish::softLimitAndBlend, dry.getArrayOfReadPointers(), 0.7f);
                        down += threadSeconds() - middle;
                        up += middle - start;
                    }
                    bestUp[f] = std::max (bestUp[f], blocks * block / up / 1.0e6);
                    bestDown[f] = std::max (bestDown[f], blocks * block / down / 1.0e6);
                }
            for (size_t f = 0; f < forms.size(); ++f)
                std::printf ("half-band %-8s x%-2d %s: up %7.1f, down (limit and blend) %7.1f M host samples/s\n",
                             oversamplers[f].getFormName(), 1 << order, channels > 1 ? "stereo" : "mono  ", bestUp[f],
                             bestDown[f]);
        }
}
} // namespace

// "dsp_bench saturators" runs only the saturators, "dsp_bench Scream" only the saturators and the pedals whose
// name contains "Scream": small enough runs for instruction counts under callgrind. "dsp_bench halfband" runs
// only the half-band cascades' forms.
int main (int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    juce::ScopedNoDenormals noDenormals;

    if (only == "halfband")
    {
        benchHalfBand();
        return 0;
    }
    AdaaTanh tanhClip;
    AsymAdaaTanh asymClip;
    AdaaHardClip hardClip;
    for (double amplitude : { 0.3, 3.0, 30.0 })
    {
        benchSaturator ("AdaaTanh", amplitude, [&] (float x) { return tanhClip.process (x); });
        benchSaturator ("AsymAdaaTanh", amplitude, [&] (float x) { return asymClip.process (x, 0.03f, 0.06f); });
        benchSaturator ("AdaaHardClip", amplitude, [&] (float x) { return hardClip.process (x); });
        benchSaturatorBlocks ("AdaaTanh", amplitude, [&] (float* x, int n) { tanhClip.process (x, n); });
        benchSaturatorBlocks ("AsymAdaaTanh", amplitude, [&] (float* x, int n) { asymClip.process (x, n, 0.03f, 0.06f); });
        benchSaturatorBlocks ("AdaaHardClip", amplitude, [&] (float* x, int n) { hardClip.process (x, n); });
    }
    benchKernelForms();
    if (only == "saturators")
        return 0;
    pedalFilter = only;

    benchPedal<PedalScream> ("Scream (x4)", [] (PedalScream& p) { p.updateParameters (0.6f, 0.5f, 0.6f, 1.0f, false); });
    benchPedal<PedalSnarl> ("Snarl (x8)", [] (PedalSnarl& p) { p.updateParameters (0.6f, 0.5f, 0.6f, 1.0f, false); });
    benchPedal<PedalSnarl> ("Snarl Orange (x8)", [] (PedalSnarl& p) { p.updateParameters (0.6f, 0.5f, 0.6f, 1.0f, true); });
    benchPedal<PedalHyper> ("Hyper (x8)", [] (PedalHyper& p) { p.updateParameters (0.6f, 0.5f, 0.4f, 1.0f, false); });
    benchPedal<PedalChaos> ("Chaos (x4)", [] (PedalChaos& p) { p.updateParameters (0.6f, 0.5f, 0.5f, 0.6f, 1.0f, false); });
    benchPedal<PedalChaos> ("Chaos Crush (x4)", [] (PedalChaos& p) { p.updateParameters (0.6f, 0.5f, 0.5f, 0.6f, 1.0f, true); });
    benchPedal<PedalMerciless> ("Merciless (x4)", [] (PedalMerciless& p) { p.updateParameters (0.6f, 0.5f, 0.6f); });
    benchPedal<PedalOdx> ("ZU-Z (x4)", [] (PedalOdx& p) { p.updateParameters (0.6f, 0.5f, 0.6f, 0.5f, true); });
    benchPedal<PedalSwole> ("Swole (x8)", [] (PedalSwole& p) { p.updateParameters (0.6f, 0.5f, 0.7f, 1.0f, true, false); });

    if (! only.empty())
        return 0;
    {
        BoostStage stage;
        stage.prepare (kRate, kBlock);
        stage.amount = stage.previousAmount = 0.25f;
        stage.updateFilters();
        report ("Boost (pre + post)", realTimeFactor (1, [&] (juce::AudioBuffer<float>& b) {
                    stage.processPreAmp (b.getWritePointer (0), b.getNumSamples());
                    stage.processPostAmp (b.getWritePointer (0), b.getNumSamples());
                }));
    }
    {
        TransposeShifter shifter;
        shifter.setSemitones (7);
        shifter.setEnabled (true);
        shifter.prepare (kRate, kBlock, 2);
        report ("Transpose +7", realTimeFactor (2, [&] (juce::AudioBuffer<float>& b) {
                    shifter.process (b.getArrayOfWritePointers(), b.getNumChannels(), b.getNumSamples());
                }));
    }

    auto rack = std::make_unique<FxRack>();
    rack->prepare (kRate, kBlock);
    rack->echo.enabled = true;
    rack->echo.delayTarget = static_cast<float> (0.35 * kRate);
    rack->echo.feedbackTarget = 0.5f;
    rack->echo.mixTarget = 0.5f;
    rack->echo.stereo = true;
    rack->echo.spreadTarget = 1.0f;
    report ("Echo", realTimeFactor (2, [&] (juce::AudioBuffer<float>& b) { rack->echo.process (b); }));

    rack->chamber.enabled = true;
    rack->chamber.blendTarget = 0.5f;
    rack->chamber.widthTarget = 1.0f;
    rack->chamber.decaySeconds = 2.5f;
    rack->chamber.setType (2);
    report ("Chamber", realTimeFactor (2, [&] (juce::AudioBuffer<float>& b) { rack->chamber.process (b); }));
    rack->chamber.shimmerTarget = 1.0f;
    rack->chamber.updateDecay();
    report ("Chamber with shimmer", realTimeFactor (2, [&] (juce::AudioBuffer<float>& b) { rack->chamber.process (b); }));
    rack->chamber.enabled = false;
    report ("Chamber off, faded", realTimeFactor (2, [&] (juce::AudioBuffer<float>& b) { rack->chamber.process (b); }));

    rack->contour.enabled = true;
    for (int band = 0; band < ContourEq::numBands; ++band)
        rack->contour.setBandGain (band, band % 2 == 0 ? 4.0f : -3.0f);
    report ("Contour (10 bands)", realTimeFactor (2, [&] (juce::AudioBuffer<float>& b) { rack->contour.process (b); }));
    return 0;
}
