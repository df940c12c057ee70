/*
 * Runs a neural amplifier model at its own sample rate inside a host that may use another, working
 * in place on the host's buffer. When the rates agree, samples go straight to the network;
 * otherwise they pass through an input queue, a resampler, the network, an output queue and a
 * second resampler, with low-pass filters on the faster side. prepare() must come first: it sizes
 * the buffers, designs the filters, queues the priming zeros and works out the latency. process()
 * then moves whatever the queues allow on each call, and reset() returns to the primed state
 * without allocating.
 */
#include "dsp/AmpModelSlot.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zalmor::dsp
{
static_assert (std::is_same_v<NAM_SAMPLE, float>, "the slot hands float buffers to the network");

namespace
{
constexpr double kLagrangeDelay = LagrangeResampler::latency; // input samples between the newest sample read and the value produced
constexpr int kFifoMargin = 8;         // keeps each resampler from reading past what is queued
// A low-pass section's gain at its cutoff equals its Q, so the two in series give 0.541 * 1.307 =
// 0.707, the usual -3 dB. Neither section is flat without the other.
constexpr float kFilterQ1 = 0.5411961f, kFilterQ2 = 1.3065629f; // fourth-order Butterworth

using Coefficients = juce::dsp::IIR::Coefficients<float>;

// Delay at DC of a normalised section b0 b1 b2 / 1 a1 a2, in samples: the centre of mass of each polynomial.
double dcGroupDelay (const Coefficients& c)
{
    // The stored coefficients are already divided by a0, so a1 follows b2 directly and the
    // denominator's leading 1 is written out below. A numerator of 1 2 1 contributes 4 / 4 = 1
    // sample.
    const float* k = c.coefficients.begin();
    const double b0 = k[0], b1 = k[1], b2 = k[2], a1 = k[3], a2 = k[4];
    return (b1 + 2.0 * b2) / (b0 + b1 + b2) - (a1 + 2.0 * a2) / (1.0 + a1 + a2);
}
} // namespace

// Splits the block so that the network never gets more than its maximum buffer size: 300 samples
// with a maximum of 128 run as 128, 128 and 44. Input and output are the same memory.
void processNamInChunks (nam::DSP& model, float* samples, int numSamples)
{
    if (samples == nullptr || numSamples < 1)
        return;
    const int chunk = std::max (1, model.GetMaxBufferSize());
    for (int start = 0; start < numSamples; start += chunk)
    {
        float* p = samples + start;
        float* input[1] { p };
        float* output[1] { p };
        model.process (input, output, std::min (chunk, numSamples - start));
    }
}

// On each section the operations of JUCE's block form in their order, so the same samples, while the second
// section's recurrence runs beside the first's instead of after it.
void filterSectionPair (const juce::dsp::IIR::Filter<float>& first, const juce::dsp::IIR::Filter<float>& second,
                        AmpModelSlot::PairStates& states, float* x, int n) noexcept
{
    const float* c = first.coefficients->getRawCoefficients();
    const float* d = second.coefficients->getRawCoefficients();
    const float b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    const float e0 = d[0], e1 = d[1], e2 = d[2], f1 = d[3], f2 = d[4];
    // The state lives in the caller's PairStates and not in the JUCE filter objects, which supply
    // only coefficients here. Local copies are written back after the loop.
    float s1 = states[0][0], s2 = states[0][1], t1 = states[1][0], t2 = states[1][1];
    for (int i = 0; i < n; ++i)
    {
        const float input = x[i];
        const float middle = (input * b0) + s1;
        // This must precede the update of s2, because it needs the value s2 had after the previous
        // sample.
        s1 = (input * b1) - (middle * a1) + s2;
        s2 = (input * b2) - (middle * a2);
        const float output = (middle * e0) + t1;
        t1 = (middle * e1) - (output * f1) + t2;
        t2 = (middle * e2) - (output * f2);
        x[i] = output;
    }
    // Clears tiny leftovers once per block, so that a decaying tail does not linger as slow
    // denormal numbers.
    for (float* v : { &s1, &s2, &t1, &t2 })
        juce::dsp::util::snapToZero (*v);
    states = { { { s1, s2 }, { t1, t2 } } };
}

void AmpModelSlot::prepare (double sampleRate, int maxBlockSize)
{
    // A rate of 1 or less counts as unset and falls back to the model rate, which also turns
    // resampling off.
    const double fs = sampleRate > 1.0 ? sampleRate : kModelRate;
    hostRate = fs;
    modelRate = kModelRate;
    // Rates within half a hertz count as equal, and the slot then adds no latency.
    resample = std::abs (fs - kModelRate) > 0.5;

    inputFifo.clear();
    outputFifo.clear();
    inputResampler.reset();
    outputResampler.reset();
    exactLatency = 0.0;
    latency = 0;
    filterAtHostRate = false;
    filterAtModelRate = false;
    if (! resample)
        return;

    // Host samples per model sample, and the inverse. At twice the model rate they are 2 and 0.5.
    inputRatio = fs / kModelRate;
    outputRatio = kModelRate / fs;
    // Room for four times the announced block, and for at least 256 samples. A block of 128 gives
    // 512, and at a ratio of 2 a model buffer of 256 + 32 = 288.
    const int expected = 4 * std::max (64, maxBlockSize);
    const int modelCapacity = static_cast<int> (std::ceil (expected / inputRatio)) + 32;

    modelBuffer.assign (static_cast<size_t> (modelCapacity), 0.0f);
    inputFifo.setCapacity (static_cast<size_t> (2 * expected + 64));
    outputFifo.setCapacity (static_cast<size_t> (2 * modelCapacity + 64));

    if (fs > kModelRate)
    {
        // A faster host carries content the model rate cannot hold, so the input is filtered
        // before it is reduced; the output is filtered after it is raised again, to remove the
        // images.
        filterAtHostRate = true;
        const double cutoff = std::min (0.45 * kModelRate, 21500.0);
        for (auto* f : { &hostInputFilter1, &hostOutputFilter1 })
            f->coefficients = Coefficients::makeLowPass (fs, static_cast<float> (cutoff), kFilterQ1);
        for (auto* f : { &hostInputFilter2, &hostOutputFilter2 })
            f->coefficients = Coefficients::makeLowPass (fs, static_cast<float> (cutoff), kFilterQ2);
    }
    else
    {
        // With a slower host the input fits the model rate, but the network's harmonics may not
        // fit the host's. One filter on the network's output, ahead of the second resampler,
        // removes them.
        filterAtModelRate = true;
        const double cutoff = std::min (0.45 * fs, 21500.0);
        modelOutputFilter1.coefficients = Coefficients::makeLowPass (kModelRate, static_cast<float> (cutoff), kFilterQ1);
        modelOutputFilter2.coefficients = Coefficients::makeLowPass (kModelRate, static_cast<float> (cutoff), kFilterQ2);
    }
    resetFilters();
    prime();

    // Must come last, as it reads the ratios and filter coefficients set above.
    exactLatency = measuredDelay();
    latency = static_cast<int> (std::lround (exactLatency));
}

int AmpModelSlot::primingSamples() const noexcept
{
    // The first read needs ceil(n r) + 8 model samples while the network has produced only
    // floor((n - 8) / inputRatio) of them, whatever n: about 8 r + 10 short, with r = outputRatio.
    return static_cast<int> (std::ceil (8.0 * outputRatio)) + 16;
}

void AmpModelSlot::prime() noexcept
{
    // Expects an empty queue: zeros added to leftover samples would make the real delay longer
    // than the reported one.
    outputFifo.pushZeros (static_cast<size_t> (primingSamples()));
}

// In host samples. At twice the model rate there are ceil(4) + 16 = 20 priming zeros, so the
// queues and resamplers give (20 + 2) * 2 + 2 = 46 before the filters are added.
double AmpModelSlot::measuredDelay() const
{
    // Host input sample t reaches the network as model sample (t - 2) / inputRatio; host output sample i
    // reads the output queue at i r - 2, behind the priming zeros. Together with the anti-alias filters'
    // delay at low frequencies this is the delay an impulse shows.
    double delay = (primingSamples() + kLagrangeDelay) * inputRatio + kLagrangeDelay;
    if (filterAtHostRate)
        for (auto* f : { &hostInputFilter1, &hostInputFilter2, &hostOutputFilter1, &hostOutputFilter2 })
            delay += dcGroupDelay (*f->coefficients);
    // This filter's delay is in model samples, so it is converted to host samples.
    if (filterAtModelRate)
        delay += (dcGroupDelay (*modelOutputFilter1.coefficients) + dcGroupDelay (*modelOutputFilter2.coefficients)) * inputRatio;
    return delay;
}

void AmpModelSlot::resetFilters() noexcept
{
    for (auto* f : { &hostInputFilter1, &hostInputFilter2, &hostOutputFilter1, &hostOutputFilter2,
                     &modelOutputFilter1, &modelOutputFilter2 })
        f->reset();
    // These are the states process() filters with; resetting the JUCE objects alone would leave
    // old signal behind.
    for (auto* states : { &hostInputStates, &hostOutputStates, &modelOutputStates })
        *states = {};
}

void AmpModelSlot::reset() noexcept
{
    inputResampler.reset();
    outputResampler.reset();
    inputFifo.clear();
    outputFifo.clear();
    resetFilters();
    if (resample)
        prime();
}

void AmpModelSlot::process (nam::DSP& model, float* x, int n) noexcept
{
    if (! resample)
    {
        processNamInChunks (model, x, n);
        return;
    }
    if (x == nullptr || n < 1)
        return;

    const auto silence = [x, n] { std::fill (x, x + n, 0.0f); };

    if (filterAtHostRate)
    {
        filterSectionPair (hostInputFilter1, hostInputFilter2, hostInputStates, x, n);
    }

    if (! inputFifo.push (x, static_cast<size_t> (n)))
    {
        silence();
        return;
    }

    // With 108 samples queued and a ratio of 2, (108 - 8) / 2 = 50 model samples can be made.
    // Below 8 queued, k is negative and the network is not run in this call.
    const double available = static_cast<double> (inputFifo.fillCount) - kFifoMargin;
    auto k = static_cast<long long> (std::floor (available / inputRatio));
    if (k >= 0)
    {
        // Anything beyond the model buffer stays queued for later calls.
        k = std::min (k, static_cast<long long> (modelBuffer.size()));
        if (k > 0)
        {
            const int count = static_cast<int> (k);
            const int used = inputResampler.process (inputRatio, inputFifo.readPointer(), modelBuffer.data(), count);
            // Removes what the resampler actually used, not count times the ratio, since its
            // fractional position carries over between calls.
            inputFifo.consume (static_cast<size_t> (std::max (used, 0)));

            processNamInChunks (model, modelBuffer.data(), count);

            if (filterAtModelRate)
            {
                filterSectionPair (modelOutputFilter1, modelOutputFilter2, modelOutputStates, modelBuffer.data(), count);
            }

            if (! outputFifo.push (modelBuffer.data(), static_cast<size_t> (count)))
            {
                silence();
                return;
            }
        }
    }

    const auto need = static_cast<size_t> (std::ceil (n * outputRatio)) + kFifoMargin;
    // On a shortfall the block is silent and nothing is taken from the queue, so the samples there
    // are kept for the next call.
    if (outputFifo.fillCount < need)
    {
        silence();
    }
    else
    {
        const int used = outputResampler.process (outputRatio, outputFifo.readPointer(), x, n);
        outputFifo.consume (static_cast<size_t> (std::max (used, 0)));
    }

    // Also runs over a block silenced by a shortfall, so the filter's tail rings out and its state
    // stays continuous.
    if (filterAtHostRate)
    {
        filterSectionPair (hostOutputFilter1, hostOutputFilter2, hostOutputStates, x, n);
    }
}

AmpModelSlotArray::AmpModelSlotArray()
{
    // Builds each slot in place, so all of them exist from construction until the destructor
    // resets them.
    for (auto& slot : slots)
        slot.emplace();
}

AmpModelSlotArray::~AmpModelSlotArray()
{
    for (auto& slot : slots)
        slot.reset();
}
} // namespace zalmor::dsp
