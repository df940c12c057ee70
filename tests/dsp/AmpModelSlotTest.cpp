/*
 * Runs a resampling wrapper around 48 kHz neural networks, and the sample queue beneath it,
 * against networks whose output and call pattern are known in advance. GainNetwork is linear and
 * memoryless, so delay, leftover sound or filtering seen at the output comes from the slot and not
 * from the network. Test signals pass through run, which cuts them into chunks and keeps the
 * slot's state between calls; the results are then measured by correlation, by peak or by exact
 * comparison. A slot has to be prepared for a host rate and largest block before it is fed, and
 * reset brings it back to its starting state without another prepare.
 */
#include "dsp/AmpModelSlot.h"
#include "dsp/SampleFifo.h"

#include "tests/support/Requirements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace zalmor::dsp;

namespace
{
// A delay-free linear network y = gain x that records how it is called.
class GainNetwork : public nam::DSP
{
public:
    explicit GainNetwork (float g = 0.5f, int maxBuffer = 4096) : nam::DSP (1, 1, 48000.0), gain (g)
    {
        // Warm-up goes off before Reset, so no warm-up frames can enter the counters that the
        // tests compare exactly.
        SetPrewarmOnReset (false);
        Reset (48000.0, maxBuffer);
    }

    float gain;
    int largestCall = 0;
    long long framesProcessed = 0;
    // Starts true and can only turn false: one call with separate input and output buffers is
    // remembered for the rest of the object's life. A network that was never called still reads
    // true.
    bool inPlace = true;

protected:
    void processChunk (const float* const* input, float* const* output, int frames) override
    {
        largestCall = std::max (largestCall, frames);
        framesProcessed += frames;
        inPlace = inPlace && input[0] == output[0];
        for (int i = 0; i < frames; ++i)
            output[0][i] = gain * input[0][i];
    }
};

// A network whose reported buffer size is smaller than what it would accept, to see the slot's own chunks.
class ChunkRecorder : public GainNetwork
{
public:
    // The base is sized for 1 << 20 frames while limit is only what gets reported, so an oversized
    // call is recorded by largestCall and fails a test cleanly.
    explicit ChunkRecorder (int limit) : GainNetwork (1.0f, 1 << 20), reported (limit) {}
    int GetMaxBufferSize() const override { return reported; }
    int reported;
};

// Guitar-band noise: white noise through two one-pole low-passes at about 3 kHz.
std::vector<float> bandNoise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> white (0.0f, 0.3f);
    std::vector<float> x (static_cast<size_t> (n));
    float a = 0.0f, b = 0.0f;
    for (auto& v : x)
    {
        // The step of 0.35 is per sample, so the corner scales with the playback rate: each pole
        // sits near 3.3 kHz at 48 kHz and near 6.6 kHz at 96 kHz.
        a += 0.35f * (white (rng) - a);
        b += 0.35f * (a - b);
        v = b;
    }
    return x;
}

// Runs x through the slot in consecutive chunks of the given sizes (cycled).
std::vector<float> run (AmpModelSlot& slot, nam::DSP& net, const std::vector<float>& x, const std::vector<int>& chunks)
{
    std::vector<float> y = x;
    size_t c = 0;
    for (size_t start = 0; start < y.size();)
    {
        // The pattern repeats and the last chunk is cut to what remains: 1000 samples with a
        // pattern of 300 give 300, 300, 300 and 100. The list must not be empty and needs a
        // positive size, or start would never advance.
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (chunks[c++ % chunks.size()]), y.size() - start));
        slot.process (net, y.data() + start, n);
        start += static_cast<size_t> (n);
    }
    return y;
}

// Lag of y behind x (with sub-sample refinement) over [from, to) of x.
double delayByCorrelation (const std::vector<float>& x, const std::vector<float>& y, int from, int to, int maxLag)
{
    std::vector<double> r (static_cast<size_t> (maxLag + 1));
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double s = 0.0;
        // The second bound drops products that would read past the end of y, so a window close to
        // the end gives large lags fewer terms and favours small ones. Callers stop 300 samples
        // short of the end for a maxLag of 200.
        for (int i = from; i < to && i + lag < static_cast<int> (y.size()); ++i)
            s += static_cast<double> (x[static_cast<size_t> (i)]) * y[static_cast<size_t> (i + lag)];
        r[static_cast<size_t> (lag)] = s;
    }
    const auto best = static_cast<int> (std::max_element (r.begin(), r.end()) - r.begin());
    // A peak at either end has only one neighbour, so it is returned without refinement.
    if (best == 0 || best == maxLag)
        return best;
    const double a = r[static_cast<size_t> (best - 1)], b = r[static_cast<size_t> (best)], c = r[static_cast<size_t> (best + 1)];
    // Vertex of the parabola through the peak and its two neighbours. With a = 1, b = 3 and c = 2
    // the offset is 0.5 * (1 - 2) / (1 - 6 + 2), about 0.17, towards the larger neighbour.
    return best + 0.5 * (a - c) / (a - 2.0 * b + c);
}

double peakAbs (const std::vector<float>& v, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        p = std::max (p, static_cast<double> (std::abs (v[i])));
    return p;
}
} // namespace

TEST (SampleFifo, QueuedSamplesStayContiguousAcrossTheWrap)
{
    SampleFifo fifo;
    fifo.setCapacity (8);
    std::vector<float> values { 1, 2, 3, 4, 5, 6 };
    ASSERT_TRUE (fifo.push (values.data(), 6));
    // One value, the 6, stays queued, so the next six bring the count to seven, and with a
    // capacity of eight they no longer fit behind it in a plain ring.
    fifo.consume (5);
    ASSERT_TRUE (fifo.push (values.data(), 6)); // wraps
    ASSERT_EQ (fifo.fillCount, 7u);
    const float* p = fifo.readPointer();
    const std::vector<float> expected { 6, 1, 2, 3, 4, 5, 6 };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (p[i], expected[i]) << i;

    // All or nothing.
    EXPECT_FALSE (fifo.push (values.data(), 2));
    // Seven of eight places are taken, so a push of two is refused whole: the count and the last
    // queued value must both be unchanged. A single value then still fits, and pushing nothing
    // succeeds even on the full queue.
    EXPECT_EQ (fifo.fillCount, 7u);
    EXPECT_EQ (fifo.readPointer()[6], 6.0f);
    EXPECT_TRUE (fifo.push (values.data(), 1));
    EXPECT_TRUE (fifo.push (values.data(), 0));

    fifo.consume (100); // never more than is queued
    EXPECT_EQ (fifo.fillCount, 0u);
    // Without setCapacity there is no room at all, yet an empty push still counts as a success.
    SampleFifo empty;
    EXPECT_TRUE (empty.push (values.data(), 0));
    EXPECT_FALSE (empty.push (values.data(), 1));
}

TEST (ProcessNamInChunks, CallsStayWithinTheNetworkBufferAndWorkInPlace)
{
    struct Case
    {
        int reported, samples, largest, frames;
    };
    // 1000 samples against a buffer of 64 make fifteen full calls and one of 40. A reported size
    // of 0 must fall back to single samples instead of looping forever, a block below the limit
    // goes through in one call, and no samples means no call.
    for (const auto& c : { Case { 64, 1000, 64, 1000 }, Case { 0, 5, 1, 5 }, Case { 4096, 300, 300, 300 }, Case { 64, 0, 0, 0 } })
    {
        ChunkRecorder net (c.reported);
        // At least one element is allocated, so x.data() points at a real sample even in the case
        // that processes none.
        std::vector<float> x (static_cast<size_t> (std::max (1, c.samples)), 0.25f);
        processNamInChunks (net, x.data(), c.samples);
        EXPECT_EQ (net.largestCall, c.largest) << "buffer " << c.reported;
        EXPECT_EQ (net.framesProcessed, c.frames) << "buffer " << c.reported;
        EXPECT_TRUE (net.inPlace);
    }
}

TEST (AmpModelSlot, SizesForFortyFourOne)
{
    AmpModelSlot slot;
    slot.prepare (44100.0, 512);
    EXPECT_TRUE (slot.resample);
    // Exact figures for a 512-sample host block, so a change in how the buffers are sized shows up
    // here even when the audio still sounds right.
    EXPECT_EQ (slot.modelBuffer.size(), 2262u);
    EXPECT_EQ (slot.inputFifo.capacity, 4160u);
    EXPECT_EQ (slot.outputFifo.capacity, 4588u);
    EXPECT_TRUE (slot.filterAtModelRate);
    EXPECT_FALSE (slot.filterAtHostRate);
}

TEST (AmpModelSlot, AtTheModelRateTheNetworkRunsDirectly)
{
    // A rate within a fraction of a hertz of 48000 counts as equal, and a rate of zero also takes
    // the direct path instead of being used in a ratio.
    for (double rate : { 48000.0, 48000.4, 0.0 })
    {
        AmpModelSlot slot;
        slot.prepare (rate, 256);
        EXPECT_FALSE (slot.resample) << rate;
        EXPECT_EQ (slot.latency, 0) << rate;
        GainNetwork net (0.5f);
        const auto x = bandNoise (1000, 1);
        const auto y = run (slot, net, x, { 256 });
        // Exact equality is fair here: halving these floats is what the network itself does, and
        // the direct path may add neither filtering nor delay.
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (y[i], 0.5f * x[i]) << "sample " << i;
    }
}

TEST (AmpModelSlot, AntiAliasFiltersSitAtTheRightRate)
{
    // The two sections run in series, so their magnitudes multiply before the conversion to
    // decibels.
    const auto pairGainDb = [] (juce::dsp::IIR::Filter<float>& a, juce::dsp::IIR::Filter<float>& b, double f, double fs) {
        return 20.0 * std::log10 (a.coefficients->getMagnitudeForFrequency (f, fs) * b.coefficients->getMagnitudeForFrequency (f, fs));
    };
    AmpModelSlot high;
    high.prepare (96000.0, 512);
    EXPECT_TRUE (high.filterAtHostRate);
    EXPECT_FALSE (high.filterAtModelRate);
    // At its cutoff a second-order low-pass has a gain equal to its Q. The pair's Qs of about
    // 0.541 and 1.307 multiply to 0.707, which is the -3.01 dB expected at 21500 Hz.
    EXPECT_NEAR (pairGainDb (high.hostInputFilter1, high.hostInputFilter2, 21500.0, 96000.0), -3.01, 0.05);
    EXPECT_NEAR (pairGainDb (high.hostOutputFilter1, high.hostOutputFilter2, 21500.0, 96000.0), -3.01, 0.05);
    EXPECT_LT (pairGainDb (high.hostInputFilter1, high.hostInputFilter2, 40000.0, 96000.0), -40.0);

    AmpModelSlot low;
    low.prepare (22050.0, 512);
    EXPECT_TRUE (low.filterAtModelRate);
    EXPECT_FALSE (low.filterAtHostRate);
    // For a host slower than the model the cutoff follows the host: 0.45 * 22050 = 9922.5 Hz. The
    // filter still runs on 48 kHz samples, hence the rate passed here.
    EXPECT_NEAR (pairGainDb (low.modelOutputFilter1, low.modelOutputFilter2, 9922.5, 48000.0), -3.01, 0.05);
}

// The reported latency is what the audio shows, from the very first chunk after prepare and after a reset
// in the middle of playback, for every chunk size.
TEST (AmpModelSlot, ReportedLatencyIsTheMeasuredDelay)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 48000.4, 88200.0, 96000.0, 192000.0 })
    {
        for (int chunk : { 1, 64, 512 })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, chunks of " + std::to_string (chunk));
            AmpModelSlot slot;
            slot.prepare (rate, 512);
            GainNetwork net (0.5f);
            const int n = static_cast<int> (rate * 0.25);
            const auto x = bandNoise (n, 11);

            auto y = run (slot, net, x, { chunk });
            // This window starts at sample 0, so a delay that only settles after some blocks would
            // fail here even if the steady check below passed.
            EXPECT_NEAR (delayByCorrelation (x, y, 0, 1024, 200), slot.latency, 1.0) << "first chunks";
            EXPECT_NEAR (delayByCorrelation (x, y, n / 2, n - 300, 200), slot.latency, 1.0) << "steady";
            EXPECT_NEAR (peakAbs (y, static_cast<size_t> (n / 2), static_cast<size_t> (n)), 0.5 * peakAbs (x, static_cast<size_t> (n / 2), static_cast<size_t> (n)), 0.05);

            // The same noise is played again on the used slot, which must then show the same
            // latency as a freshly prepared one, from its first chunk on.
            slot.reset();
            y = run (slot, net, x, { chunk });
            EXPECT_NEAR (delayByCorrelation (x, y, 0, 1024, 200), slot.latency, 1.0) << "after reset";
            EXPECT_NEAR (delayByCorrelation (x, y, n / 2, n - 300, 200), slot.latency, 1.0) << "after reset, steady";
        }
    }
}

// Slots blended by the Gain control must stay aligned whatever chunks each was reset and fed with.
TEST (AmpModelSlot, DelayDoesNotDependOnHowTheAudioIsChunked)
{
    for (double rate : { 22050.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto x = bandNoise (static_cast<int> (rate * 0.2), 5);
        std::vector<std::vector<float>> outputs;
        std::mt19937 rng (9);
        std::uniform_int_distribution<int> size (1, 512);
        // Sizes average about 256, so 400 of them cover some 100000 samples, well beyond the 19200
        // that the longest signal has.
        std::vector<int> randomChunks (400);
        for (auto& c : randomChunks)
            c = size (rng);
        for (const auto& chunks : { std::vector<int> { 512 }, std::vector<int> { 1 }, std::vector<int> { 3, 511, 64, 7 }, randomChunks })
        {
            // A new slot for each pattern, so the only difference between the outputs is the
            // chunking. The run in full 512-sample blocks is outputs[0], the reference for the
            // others.
            AmpModelSlot slot;
            slot.prepare (rate, 512);
            GainNetwork net (1.0f);
            outputs.push_back (run (slot, net, x, chunks));
        }
        for (size_t k = 1; k < outputs.size(); ++k)
        {
            double worst = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
                worst = std::max (worst, static_cast<double> (std::abs (outputs[k][i] - outputs[0][i])));
            EXPECT_LT (worst, 1.0e-4) << "chunk pattern " << k;
        }
    }
}

TEST (AmpModelSlot, ResetNeverReplaysEarlierAudio)
{
    for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        AmpModelSlot slot;
        slot.prepare (rate, 256);
        GainNetwork net (1.0f);
        run (slot, net, bandNoise (5000, 3), { 256 });
        slot.reset();
        // Silence goes in after the reset and the network has no memory, so a single non-zero
        // sample could only come from queues or filter states that kept the earlier noise. That is
        // why the peak is compared with exactly zero.
        const auto y = run (slot, net, std::vector<float> (4000, 0.0f), { 256 });
        EXPECT_EQ (peakAbs (y, 0, y.size()), 0.0) << rate;
    }
}

TEST (AmpModelSlot, NetworkIsFedAtTheModelRateInItsOwnBufferSize)
{
    for (double rate : { 22050.0, 44100.0, 96000.0 })
    {
        AmpModelSlot slot;
        slot.prepare (rate, 512);
        ChunkRecorder net (64);
        const int seconds = 1;
        run (slot, net, bandNoise (static_cast<int> (rate) * seconds, 2), { 512 });
        EXPECT_LE (net.largestCall, 64) << rate;
        // One second of host audio has to become about 48000 network frames at any host rate. The
        // margin allows for samples still waiting in the slot when the input ends.
        EXPECT_NEAR (static_cast<double> (net.framesProcessed), 48000.0 * seconds, 64.0) << rate;
    }
}

TEST (AmpModelSlot, OversizedBlocksAreSilencedNotOverrun)
{
    AmpModelSlot slot;
    slot.prepare (44100.0, 64);
    GainNetwork net (1.0f);
    // Ten samples more than the input queue can ever hold. The constant 0.5 makes any sample that
    // was left unprocessed show up in the peak.
    std::vector<float> big (static_cast<size_t> (slot.inputFifo.capacity) + 10, 0.5f);
    slot.process (net, big.data(), static_cast<int> (big.size()));
    EXPECT_EQ (peakAbs (big, 0, big.size()), 0.0);
    // Still usable afterwards.
    const auto x = bandNoise (8000, 4);
    slot.reset();
    const auto y = run (slot, net, x, { 64 });
    EXPECT_NEAR (delayByCorrelation (x, y, 4000, 7000, 200), slot.latency, 1.0);
}

TEST (AmpModelSlotArray, HoldsThreeIndependentSlots)
{
    AmpModelSlotArray slots;
    ASSERT_EQ (slots.size(), 3u);
    slots[0].prepare (44100.0, 128);
    slots[2].prepare (96000.0, 128);
    EXPECT_TRUE (slots[0].resample);
    // The middle slot is never prepared, so it shows both the default state and that preparing its
    // neighbours leaves it alone.
    EXPECT_FALSE (slots[1].resample);
    EXPECT_TRUE (slots[2].filterAtHostRate);
}

#include "NAM/get_dsp.h"

#include <filesystem>

namespace
{
std::filesystem::path sharedModel (const char* name)
{
    return std::filesystem::path (ZALMOR_SHARED_DIR) / "nam" / "models" / name;
}
} // namespace

// Real networks of our own library through the slot: any architecture, in place, any rate.
TEST (AmpModelSlot, RunsRealCaptures)
{
    for (const char* name : { "wavenet.nam", "lstm.nam", "synth_convnet.nam", "synth_linear.nam", "synth_linear_fft.nam" })
    {
        const auto path = sharedModel (name);
        if (! std::filesystem::exists (path))
            ZALMOR_REQUIREMENT_MISSING << "no shared model data at " << path;
        SCOPED_TRACE (name);
        auto model = nam::get_dsp (path);
        ASSERT_NE (model, nullptr);
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            // The network is reset to its own 48 kHz whatever the host rate is, since the slot
            // does the conversion. It also keeps one rate's run from carrying state into the next.
            model->Reset (48000.0, 512);
            AmpModelSlot slot;
            slot.prepare (rate, 512);
            const auto x = bandNoise (static_cast<int> (rate * 0.5), 21);
            const auto y = run (slot, *model, x, { 512 });
            for (size_t i = 0; i < y.size(); ++i)
                ASSERT_TRUE (std::isfinite (y[i])) << rate << " Hz, sample " << i;
            // Only the second half is measured, so a start-up transient alone cannot pass for a
            // working network.
            EXPECT_GT (peakAbs (y, y.size() / 2, y.size()), 1.0e-4) << rate;
        }
    }
}

// The anti-alias pair run sample by sample through both sections gives what JUCE's filters give run one after
// the other on each block, to the bit: on noise, on blocks of every kind of length and on a tail of silence
// that the end-of-block flush brings to exact zeros.
TEST (AmpModelSlot, SectionPairGivesJuceFiltersSamples)
{
    using juce::dsp::IIR::Coefficients;
    const struct
    {
        double rate, cutoff;
    } designs[] = { { 96000.0, 21500.0 }, { 48000.0, 19845.0 }, { 48000.0, 3600.0 }, { 192000.0, 21500.0 } };
    // The lengths mix odd, even, very short and long blocks and add up to 1368 samples, so the 40
    // rounds make 54720, the last 13680 of them silent.
    const int lengths[] = { 1, 2, 139, 7, 128, 64, 1024, 3 };
    for (const auto& design : designs)
    {
        SCOPED_TRACE (design.cutoff);
        juce::dsp::IIR::Filter<float> first, second;
        first.coefficients = Coefficients<float>::makeLowPass (design.rate, static_cast<float> (design.cutoff), 0.5411961f);
        second.coefficients = Coefficients<float>::makeLowPass (design.rate, static_cast<float> (design.cutoff), 1.3065629f);
        // The reference filters share the coefficient objects but keep their own states, so both
        // paths compute with identical numbers and cannot disturb each other.
        juce::dsp::IIR::Filter<float> referenceFirst (first.coefficients), referenceSecond (second.coefficients);
        // Declared outside the rounds because the pair's memory lives here between blocks;
        // clearing it for each block would break the match with the reference filters.
        AmpModelSlot::PairStates states {};
        std::mt19937 rng (5);
        std::normal_distribution<float> noise (0.0f, 0.5f);
        for (int round = 0; round < 40; ++round)
            for (const int n : lengths)
            {
                std::vector<float> x (static_cast<size_t> (n));
                for (auto& v : x)
                    v = round < 30 ? noise (rng) : 0.0f;
                std::vector<float> expected = x;
                float* channels[1] = { expected.data() };
                juce::dsp::AudioBlock<float> block (channels, 1, expected.size());
                juce::dsp::ProcessContextReplacing<float> context (block);
                referenceFirst.process (context);
                referenceSecond.process (context);
                filterSectionPair (first, second, states, x.data(), n);
                // Comparing bytes is stricter than comparing floats: 0.0f and -0.0f are equal as
                // numbers but would fail here.
                ASSERT_EQ (0, std::memcmp (expected.data(), x.data(), sizeof (float) * x.size())) << "round " << round << " n " << n;
            }
        // After ten silent rounds the states must be exactly zero, not merely tiny, which holds
        // only if the flush has ended the decay.
        EXPECT_EQ (states, AmpModelSlot::PairStates {});
    }
}
