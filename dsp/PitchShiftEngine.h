#pragma once

// Pitch-synchronous time-domain pitch shifter shared by the global transpose and the chamber's shimmer voice:
// the input is written into a ring, two read heads move through it at the pitch ratio and, when the audible head
// drifts too close to or too far from the writer, the other head starts one detected period away and the output
// crossfades to it over a short grain. A decimated analysis path tracks the pitch period and note onsets.
// Threads: prepare and reset run on the preparing thread with audio stopped; everything else on the audio thread.

#include <cstdint>
#include <vector>

namespace zalmor::dsp
{

namespace pitch_kernels
{
constexpr int kCoarseWindow = 128; // the coarse search's correlation window, in analysis samples

// The decimated history of the coarse search (newest first) per channel, and the same split into its even and
// odd samples: the values a lag and the lag two further on multiply with sample k then lie side by side.
struct CoarseHistory
{
    int numChannels = 1;
    const double* head[2] {};
    const double* even[2] {};
    const double* odd[2] {};
};

// Internal linkage: the AVX2 source has its own copy, never merged with the baseline's.
namespace
{
// Sample k = 2i meets forEven[i], k = 2i + 1 meets forOdd[i].
inline void sourcesOf (const CoarseHistory& history, int ch, int lag, const double*& forEven, const double*& forOdd) noexcept
{
    const int m = lag / 2;
    if ((lag & 1) == 0)
    {
        forEven = history.even[ch] + m;
        forOdd = history.odd[ch] + m;
    }
    else
    {
        forEven = history.odd[ch] + m;
        forOdd = history.even[ch] + m + 1;
    }
}
} // namespace

// The sums over the channels and k < kCoarseWindow of head[k] * x[k + l] for the lags l = lag, lag + 2, ... into
// sums[l], each summed in that order, in groups while a whole group fits below n; returns the first lag not
// summed. The AVX2 form runs only where the CPU has it.
int coarseSumsBaseline (const CoarseHistory& history, int lag, int n, double* sums) noexcept;
int coarseSumsAvx2 (const CoarseHistory& history, int lag, int n, double* sums) noexcept;
} // namespace pitch_kernels

class PitchShiftEngine
{
public:
    PitchShiftEngine();

    // The coarse search's kernels: automatic takes the AVX2 form where the CPU has it, unless
    // ZALMOR_BASELINE_KERNELS=1 is set in the environment; avx2 falls back to the baseline where it is missing.
    // Both give the same sums to the bit.
    enum class SearchForm
    {
        automatic,
        baseline,
        avx2
    };
    void setSearchForm (SearchForm form) noexcept;
    static bool hasAvx2Search() noexcept;

    // Sizes and configures the engine for a rate and 1 or 2 channels, then resets it. A non-finite or
    // non-positive rate resets the engine and leaves it unprepared.
    void prepare (double newSampleRate, int channelCount);
    void reset();

    // Consumes one input frame and produces one output frame; only the first `channels` entries are used.
    void processSample (const float* input, int semitones, float* output);

    double distanceBehindWrite (double position) const;
    double wrapPosition (double position) const;

    // Analysis operations (called from inside processSample; public so the owner and tests can drive them).
    void markTransient (int samplesAgo);
    void updatePeriod();
    void updatePeriodLinked();
    double detectPeriod (double centre, bool narrow);
    double detectPeriodLinked (double centre, bool narrow);
    double correlationAt (int lag) const;
    double correlationAtLinked (int lag) const;

    // State, in the order the engine keeps it. Read by the owning shifter and by tests; only the engine writes it.
    std::vector<float> rings[2];
    float history[2][1024] {};
    // The analysis filters' states per stage, one lane per channel (lanes 2 and 3 stay zero).
    alignas (16) float lowpassState[4][4] {};
    float fadeTable[2049] {};
    std::vector<float> grainFade;
    double ratioTable[25] {};
    double readPos[2] {};
    alignas (16) float highBandState[4] {};
    float highBandCoef = 0.1f, highFastCoef = 0.1f, highSlowCoef = 0.1f;
    float highEnergy = 0.0f;
    float highFast = 0.0f, highSlow = 0.0f;
    int32_t highHoldoff = 0;
    bool highAbove = false;
    uint64_t highOnsetStart = 0;
    uint64_t transientCount = 0;
    uint64_t lastTransientPos = 0;
    uint64_t ringMask = 0;
    uint64_t writeIndex = 0;
    double sampleRate = 48000.0;
    double analysisRate = 4000.0;
    double defaultPeriod = 576.0;
    double maxPeriod = 2880.0;
    double period = 576.0;
    double candidatePeriod = 576.0;
    double ratio = 1.0;
    double confidence = 0.0;
    float lowpassCoef = 0.1f, lowFastCoef = 0.1f, lowSlowCoef = 0.01f;
    float lowFast = 0.0f, lowSlow = 0.0f;
    int32_t channels = 1;
    int32_t decimation = 12;
    int32_t decimationCounter = 0;
    int32_t historyWrite = 0, historyFill = 0;
    int32_t minLag = 8, maxLag = 240;
    int32_t analysisHop = 64;
    int32_t hopCounter = 0;
    int32_t lowHoldoff = 0;
    int32_t agreeCount = 0;
    int32_t semitoneIndex = 99;
    int32_t activeHead = 0;
    int32_t grainLength = 96;
    int32_t guardDistance = 100;
    int32_t fadePos = 0;
    int32_t confirmations = 0, misses = 0;
    bool locked = false;
    bool edgeHit = false;
    bool resyncRequested = false;
    bool lowActive = false;
    int32_t samplesSinceLowRise = 0;
    int32_t resyncAge = 0;
    uint64_t sampleCounter = 0;
    uint64_t lowOnsetCount = 0;
    bool prepared = false;
    bool needsInit = true;
    bool crossfading = false;
    bool wideSearch = false;

private:
    struct FineReference;

    void analyse (const float* input);
    void analysisSample();
    void trackPeriod (int numChannels);
    double findPeriod (double centre, bool narrow, int numChannels);
    bool buildReference (FineReference& ref, int numChannels) const;
    double correlationWith (const FineReference& ref, int lag) const;
    // correlationWith of lag, lag + 1, lag + 2 and lag + 3 at once, into out[0..3].
    void correlationQuadWith (const FineReference& ref, int lag, double* out) const;
    void synthesise (float* output);
};

} // namespace zalmor::dsp
