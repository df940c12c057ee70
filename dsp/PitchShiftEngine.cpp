/*
 * Shifts pitch by reading a ring buffer with two heads that move at the shift ratio while the
 * writer moves one sample at a time, crossfading to the other head when the active one comes too
 * near the writer or falls too far behind. processSample stores the input, lets the analysis half
 * update the shared period, transient and resync state, then lets synthesis place the heads from
 * it. The analysis watches two bands for onsets and, at regular hops, correlates a decimated
 * history, then refines the result on the full-rate ring. prepare sizes the buffers and tables and
 * must succeed before samples are processed; reset clears the running state but keeps that setup.
 */
#include "dsp/PitchShiftEngine.h"

#include "dsp/Quad.h"
#include "dsp/Snap.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zalmor::dsp
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kHistorySize = 1024;
constexpr int kWindow = pitch_kernels::kCoarseWindow; // correlation window of both searches, in analysis samples / reference taps
// Bounds the stack arrays of the coarse search. The analysis rate is highest just under a host
// rate of 10 kHz, where fs / 4000 still rounds to 2: almost 5000 Hz times 0.06 s stays just below
// 300 lags.
constexpr int kMaxCoarseLag = 300;
constexpr int kMaxFineCache = 2 * 192 + 3; // 2r + 3 lags at the largest decimation (768 kHz)

// One-pole smoothing coefficient for a step of x time constants. Large x approaches 1 and cannot
// overshoot.
float coefFor (double x) { return static_cast<float> (1.0 - std::exp (-x)); }

// Two lanes of doubles, each lane with the scalar sums' operations in their order (the same results).
typedef double Duo __attribute__ ((vector_size (16)));
typedef float Pair __attribute__ ((vector_size (8)));

// Copies through memcpy because callers load from any element, so the address is often not a
// multiple of 16.
inline Duo loadDuo (const double* p) noexcept
{
    Duo v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}
} // namespace

// The reference taps of one fine search: the newest sample and every r-th one before it, per channel.
struct PitchShiftEngine::FineReference
{
    int numChannels = 1;
    uint64_t positions[kWindow];
    float values[2][kWindow];
    double energy = 0.0;
};

namespace pitch_kernels
{
// Fills sums[lag] for every second lag from the given one and returns the first lag it did not
// compute. Entries from that lag on stay unwritten, so the caller must stop there.
int coarseSumsBaseline (const CoarseHistory& history, int lag, int n, double* sums) noexcept
{
    // Each head sample is copied into both lanes once, so the inner loops multiply it with two
    // lags at a time.
    alignas (16) Duo head[2][kWindow];
    for (int ch = 0; ch < history.numChannels; ++ch)
        for (int k = 0; k < kWindow; ++k)
            head[ch][k] = Duo { history.head[ch][k], history.head[ch][k] };
    // The lanes of one sum are two lags apart, because neighbouring elements of the even or odd
    // half are two samples apart in the full signal.
    const auto store = [sums] (int first, Duo sum) {
        sums[first] = sum[0];
        sums[first + 2] = sum[1];
    };
    // Four lags per pass: lag, +2, +4 and +6. From 8 to n = 240 this loop covers 8 to 238 and
    // leaves lag at 240; the pair loop needs 242 as well, so 240 is returned as not done.
    for (; lag + 6 <= n; lag += 8)
    {
        Duo low { 0.0, 0.0 }, high { 0.0, 0.0 };
        for (int ch = 0; ch < history.numChannels; ++ch)
        {
            const double *a = nullptr, *b = nullptr;
            sourcesOf (history, ch, lag, a, b);
            const Duo* h = head[ch];
            for (int i = 0; i < kWindow / 2; ++i)
            {
                low += h[2 * i] * loadDuo (a + i);
                high += h[2 * i] * loadDuo (a + i + 2);
                low += h[2 * i + 1] * loadDuo (b + i);
                high += h[2 * i + 1] * loadDuo (b + i + 2);
            }
        }
        store (lag, low);
        store (lag + 4, high);
    }
    for (; lag + 2 <= n; lag += 4)
    {
        Duo sum { 0.0, 0.0 };
        for (int ch = 0; ch < history.numChannels; ++ch)
        {
            const double *a = nullptr, *b = nullptr;
            sourcesOf (history, ch, lag, a, b);
            const Duo* h = head[ch];
            for (int i = 0; i < kWindow / 2; ++i)
            {
                sum += h[2 * i] * loadDuo (a + i);
                sum += h[2 * i + 1] * loadDuo (b + i);
            }
        }
        store (lag, sum);
    }
    return lag;
}

#if ! defined(ZALMOR_HAVE_AVX2_PITCH_SEARCH)
// Keeps the symbol defined in builds without the AVX2 kernel. There hasAvx2Search is false, so
// wideSearch stays false and trackPeriod does not select it.
int coarseSumsAvx2 (const CoarseHistory& history, int lag, int n, double* sums) noexcept
{
    return coarseSumsBaseline (history, lag, n, sums);
}
#endif
} // namespace pitch_kernels

PitchShiftEngine::PitchShiftEngine() { setSearchForm (SearchForm::automatic); }

bool PitchShiftEngine::hasAvx2Search() noexcept
{
#if defined(ZALMOR_HAVE_AVX2_PITCH_SEARCH)
    // A function-local static, so the processor is queried on the first call and the answer is
    // reused.
    static const bool usable = __builtin_cpu_supports ("avx2");
    return usable;
#else
    return false;
#endif
}

// Asking for avx2 on a machine or build without it quietly selects the baseline, so wideSearch can
// be true only where the kernel can run.
void PitchShiftEngine::setSearchForm (SearchForm form) noexcept
{
    if (form == SearchForm::automatic)
    {
        // The environment is read on each automatic request, including the one in the constructor.
        // Any value that begins with 1 forces the baseline.
        const char* forced = std::getenv ("ZALMOR_BASELINE_KERNELS");
        form = forced != nullptr && forced[0] == '1' ? SearchForm::baseline : SearchForm::avx2;
    }
    wideSearch = form == SearchForm::avx2 && hasAvx2Search();
}

void PitchShiftEngine::prepare (double newSampleRate, int channelCount)
{
    // An unusable rate leaves the engine unprepared: the period searches then return their
    // starting value and the correlation queries return -1.
    if (! std::isfinite (newSampleRate) || newSampleRate <= 0.0)
    {
        reset();
        prepared = false;
        return;
    }

    const double fs = std::clamp (newSampleRate, 8000.0, 768000.0);
    sampleRate = fs;
    defaultPeriod = fs * 0.024;
    maxPeriod = fs * 0.06;
    channels = std::clamp (channelCount, 1, 2);

    // A crossfade lasts 2 ms, at least 8 samples. At 48 kHz that is 96 samples, and the heads keep
    // 100 behind the writer, which leaves room for the second interpolation tap.
    grainLength = std::max (8, static_cast<int32_t> (std::lround (fs * 0.002)));
    guardDistance = grainLength + 4;

    // The length must be a power of two, because wrapping is done with & ringMask. At 48 kHz 7936
    // samples are wanted and 8192 are allocated.
    const uint64_t wanted = static_cast<uint64_t> (fs * 0.16) + 256;
    uint64_t length = 1;
    while (length < wanted)
        length *= 2;
    ringMask = length - 1;
    for (auto& ring : rings)
        ring.assign (static_cast<size_t> (length), 0.0f);

    // Brings the analysis rate close to 4 kHz: 48 kHz gives 12 and exactly 4000 Hz, 44.1 kHz gives
    // 11 and about 4009 Hz. Later lags and times are therefore derived from analysisRate, not from
    // a fixed 4000.
    decimation = std::max (1, static_cast<int32_t> (std::lround (fs / 4000.0)));
    analysisRate = fs / decimation;

    minLag = std::max (2, static_cast<int32_t> (std::ceil (analysisRate * 0.002)));
    maxLag = std::min (static_cast<int32_t> (std::floor (analysisRate * 0.06)), kMaxCoarseLag);
    analysisHop = std::max (8, static_cast<int32_t> (std::lround (analysisRate * 0.016)));

    // The two band filters run at the host rate, the four envelope followers once per analysis
    // sample, hence the different rates in these formulas.
    lowpassCoef = coefFor (2.0 * kPi * 900.0 / fs);
    lowFastCoef = coefFor (1.0 / (analysisRate * 0.002));
    lowSlowCoef = coefFor (1.0 / (analysisRate * 0.03));
    highBandCoef = coefFor (2.0 * kPi * 1800.0 / fs);
    highFastCoef = coefFor (1.0 / (analysisRate * 0.001));
    highSlowCoef = coefFor (1.0 / (analysisRate * 0.012));

    // A sine-squared curve: entries i and 2048 - i add up to 1, so the fade is symmetric and
    // starts and ends with a flat slope.
    for (int i = 0; i <= 2048; ++i)
    {
        const double s = std::sin (i * (kPi / 2.0) / 2048.0);
        fadeTable[i] = static_cast<float> (s * s);
    }

    // The curve is resampled to the grain length here, so synthesise needs just one lookup per
    // sample. Entry 0 is 0: a new head is silent on the sample where it is placed.
    grainFade.resize (static_cast<size_t> (grainLength));
    for (int j = 0; j < grainLength; ++j)
    {
        const double p = static_cast<double> (j) / grainLength * 2048.0;
        // Capped at 2047 so that i + 1 still lies inside the 2049-entry table.
        const int i = std::min (static_cast<int> (p), 2047);
        grainFade[static_cast<size_t> (j)] =
            static_cast<float> (fadeTable[i] + (fadeTable[i + 1] - fadeTable[i]) * (p - i));
    }

    // Entries run from 0.5 at -12 through 1 at 0 to 2 at +12, which keeps std::pow out of the
    // sample loop.
    for (int k = -12; k <= 12; ++k)
        ratioTable[k + 12] = std::pow (2.0, k / 12.0);

    prepared = true;
    // Has to come last, as reset copies defaultPeriod into the tracker.
    reset();
}

void PitchShiftEngine::reset()
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    std::memset (history, 0, sizeof (history));
    std::memset (lowpassState, 0, sizeof (lowpassState));

    period = defaultPeriod;
    candidatePeriod = defaultPeriod;
    ratio = 1.0;
    confidence = 0.0;
    // Lies outside -12 to 12, so the first processSample with a request in that range looks up its
    // ratio.
    semitoneIndex = 99;
    activeHead = 0;
    fadePos = 0;
    readPos[0] = readPos[1] = 0.0;
    writeIndex = 0;
    sampleCounter = 0;

    std::memset (highBandState, 0, sizeof (highBandState));
    highEnergy = highFast = highSlow = 0.0f;
    highHoldoff = 0;
    highOnsetStart = 0;
    transientCount = 0;
    lastTransientPos = 0;
    lowFast = lowSlow = 0.0f;
    decimationCounter = 0;
    historyWrite = historyFill = 0;
    hopCounter = 0;
    lowHoldoff = 0;
    agreeCount = 0;
    confirmations = misses = 0;
    samplesSinceLowRise = 0;
    resyncAge = 0;
    lowOnsetCount = 0;

    locked = edgeHit = resyncRequested = lowActive = highAbove = crossfading = false;
    // The heads cannot be placed sensibly here; synthesise does it on the next sample, relative to
    // the write index of that moment.
    needsInit = true;
}

// Result lies in 0 up to the ring length. With 8192 slots, writeIndex 10 and position 8190 give
// -8180 + 8192 = 12.
double PitchShiftEngine::distanceBehindWrite (double position) const
{
    double d = static_cast<double> (writeIndex) - position;
    if (d < 0.0)
        d += static_cast<double> (ringMask + 1);
    return d;
}

// Corrects by one ring length at most, so callers may step outside the ring by less than that.
double PitchShiftEngine::wrapPosition (double position) const
{
    const double length = static_cast<double> (ringMask + 1);
    if (position < 0.0)
        position += length;
    // Not an else branch: a tiny negative position plus the length can round to exactly the
    // length, which would be out of range.
    if (position >= length)
        position -= length;
    return position;
}

// Takes one frame and writes one. output needs two elements even in mono, because the second is
// set to zero.
void PitchShiftEngine::processSample (const float* input, int semitones, float* output)
{
    // The ratio is held during a crossfade, since the distances checked when the fade began assume
    // a constant head speed. A change is picked up on the first sample after it.
    if (semitoneIndex != semitones && ! crossfading)
    {
        semitoneIndex = std::clamp (semitones, -12, 12);
        ratio = ratioTable[semitoneIndex + 12];
    }

    for (int c = 0; c < channels; ++c)
        rings[c][static_cast<size_t> (writeIndex)] = input[c];

    // The sample is stored first because the fine search takes writeIndex as the newest one.
    // Analysis precedes synthesis so that a transient found now can move a head on this same
    // sample.
    analyse (input);
    synthesise (output);

    writeIndex = (writeIndex + 1) & ringMask;
    // A request survives synthesise only while a crossfade blocks it. Its age grows meanwhile, so
    // it still points at the same transient when the fade ends.
    if (resyncRequested)
        ++resyncAge;
    ++sampleCounter;
}

void PitchShiftEngine::synthesise (float* output)
{
    const double fs = sampleRate;
    // Change of a head's distance to the writer per sample: negative when shifting up, where the
    // head catches up, positive when shifting down.
    const double z = 1.0 - ratio;
    const double g = grainLength;
    const int other = 1 - activeHead;

    if (resyncRequested && z == 0.0)
        resyncRequested = false;

    if (needsInit)
    {
        // One default period beyond the guard distance: 100 + 1152 = 1252 samples at 48 kHz. At
        // ratio 1 the heads stay at that delay, as no jump condition applies.
        const double start = wrapPosition (static_cast<double> (writeIndex) - guardDistance - defaultPeriod);
        readPos[0] = readPos[1] = start;
        needsInit = false;
    }

    const double lag = distanceBehindWrite (readPos[activeHead]);

    if (! crossfading && resyncRequested)
    {
        const double a = resyncAge;
        // Places the new head so that it reaches the transient 8.5 ms after the transient came in,
        // whatever the ratio or detection delay. At 48 kHz with ratio 0.5 and age 100 the target
        // is 204 + 50 = 254; the transient is 154 ahead, takes 308 samples to reach, and 308 + 100
        // = 408.
        const double target = fs * 0.0085 * ratio + a * z;
        // The transient is older than what the active head is reading, so it has been played and a
        // jump would repeat it. The first transient after a reset is exempt.
        const bool headPastTransient = transientCount > 1 && a >= lag;
        // When shifting up, the old head must not run into the transient before the fade is over,
        // or it would sound from both heads.
        const bool headShortOfTransient = z > 0.0 || lag - a > (g - 1.0) * ratio + 1.0;
        // The new head must be fully faded in before it reaches the transient, or the attack would
        // be softened.
        const bool transientYoung = fs * 0.0085 - a > g;
        // When shifting up the new head gains on the writer during the fade, so its distance at
        // the end of the fade is what must respect the guard.
        const bool clearOfWriter = g * std::min (z, 0.0) + target >= guardDistance;

        if (! headPastTransient && headShortOfTransient && transientYoung && clearOfWriter)
        {
            readPos[other] = wrapPosition (static_cast<double> (writeIndex) - target);
            crossfading = true;
            fadePos = 0;
        }
        // Each request gets one attempt. If a condition fails, the ordinary period jumps below
        // carry on.
        resyncRequested = false;
    }

    if (! crossfading)
    {
        const double p = std::clamp (period, fs * 0.002, maxPeriod);
        bool jump = false;
        double target = 0.0;

        // Shifting up, the jump starts early enough that the old head still keeps the guard
        // distance when the fade ends. At 48 kHz and ratio 2 that is 100 + 96 = 196 samples.
        if (z < 0.0 && lag <= guardDistance - g * z)
        {
            target = lag + p;
            if (transientCount > 0)
            {
                const double since = static_cast<double> (sampleCounter - lastTransientPos);
                // The head has passed the last transient, so going back a full period could replay
                // it. The landing point is held 6 ms after the transient, but at least one fade's
                // travel further back: with lag 196, period 480, since 600 and ratio 2 at 48 kHz,
                // min(676, max(312, 292)) gives 312.
                if (since >= lag)
                    target = std::min (target, std::max (since - fs * 0.006, lag - g * z));
            }
            jump = true;
        }
        else if (z > 0.0 && lag >= guardDistance + p)
        {
            // Shifting down, the head skips one period forward once that still leaves the guard
            // distance. The lag then grows, so the fade needs no extra margin.
            target = lag - p;
            jump = true;
        }

        if (jump)
        {
            readPos[other] = wrapPosition (static_cast<double> (writeIndex) - target);
            crossfading = true;
            fadePos = 0;
        }
    }

    // The taps of the linear interpolation, found once for both channels (the positions are never negative, so the signed
    // conversion gives the same index).
    struct Tap
    {
        size_t first, second;
        float frac;
    };
    const auto tapAt = [this] (double position) {
        const auto i = static_cast<uint64_t> (static_cast<int64_t> (position));
        return Tap { static_cast<size_t> (i & ringMask), static_cast<size_t> ((i + 1) & ringMask),
                     static_cast<float> (position - static_cast<double> (i)) };
    };
    const Tap heard = tapAt (readPos[activeHead]);
    if (crossfading)
    {
        const float fade = grainFade[static_cast<size_t> (fadePos)];
        const Tap next = tapAt (readPos[other]);
        for (int c = 0; c < channels; ++c)
        {
            const float* ring = rings[c].data();
            const float a = ring[heard.first] + (ring[heard.second] - ring[heard.first]) * heard.frac;
            const float b = ring[next.first] + (ring[next.second] - ring[next.first]) * next.frac;
            output[c] = a + (b - a) * fade;
        }
    }
    else
        for (int c = 0; c < channels; ++c)
        {
            const float* ring = rings[c].data();
            output[c] = ring[heard.first] + (ring[heard.second] - ring[heard.first]) * heard.frac;
        }
    if (channels < 2)
        output[1] = 0.0f;

    // Both heads advance by the same ratio, so their spacing, normally one period, stays fixed
    // through the fade and the waveforms stay aligned.
    readPos[activeHead] = wrapPosition (readPos[activeHead] + ratio);
    if (crossfading)
    {
        readPos[other] = wrapPosition (readPos[other] + ratio);
        if (++fadePos >= grainLength)
        {
            fadePos = 0;
            activeHead = other;
            crossfading = false;
        }
    }
}

void PitchShiftEngine::analyse (const float* input)
{
    // Counts host samples since the low band rose, so the onset can later be dated back to its
    // start. The cap keeps a long rise from overflowing.
    if (lowActive)
        samplesSinceLowRise = std::min (samplesSinceLowRise + 1, 1000000);

    // Both channels' filters in the lanes of one vector, each lane with the one-channel arithmetic.
    const Quad x { input[0], channels > 1 ? input[1] : 0.0f, 0.0f, 0.0f };
    const float coef = lowpassCoef;
    Quad s0 = loadQuad (lowpassState[0]), s1 = loadQuad (lowpassState[1]), s2 = loadQuad (lowpassState[2]),
         s3 = loadQuad (lowpassState[3]);
    // Four one-pole low-passes in series, each fed with the value the previous one has just
    // produced. The last one is the band-limited signal that gets decimated.
    s0 = snapQuad (s0 + (x - s0) * coef);
    s1 = snapQuad (s1 + (s0 - s1) * coef);
    s2 = snapQuad (s2 + (s1 - s2) * coef);
    s3 = snapQuad (s3 + (s2 - s3) * coef);
    // Subtracting the first low-pass leaves the part above about 900 Hz, and the next stage
    // removes what lies below about 1800 Hz from that.
    const Quad h = x - s0;
    Quad b = loadQuad (highBandState);
    b = snapQuad (b + (h - b) * highBandCoef);
    const Quad band = h - b;
    storeQuad (lowpassState[0], s0);
    storeQuad (lowpassState[1], s1);
    storeQuad (lowpassState[2], s2);
    storeQuad (lowpassState[3], s3);
    storeQuad (highBandState, b);
    highEnergy += band[0] * band[0];
    if (channels > 1)
        highEnergy += band[1] * band[1];

    if (++decimationCounter >= decimation)
    {
        analysisSample();
        decimationCounter = 0;
    }
}

// Runs once per decimation block. Onsets are handled before the period search, so a new note can
// drop the old lock and hold the search off in the same call.
void PitchShiftEngine::analysisSample()
{
    const float m = highEnergy / static_cast<float> (decimation);
    highEnergy = 0.0f;
    highFast = snapToZero (highFast + (m - highFast) * highFastCoef);
    highSlow = snapToZero (highSlow + (m - highSlow) * highSlowCoef);

    const bool above = m > 1.0e-12f && m > 2.0f * highSlow;
    if (above && ! highAbove)
    {
        // The rise is dated to the first sample of this block, not to the last one, which is where
        // sampleCounter stands now.
        const uint64_t back = static_cast<uint64_t> (decimation - 1);
        highOnsetStart = sampleCounter >= back ? sampleCounter - back : 0;
    }
    highAbove = above;

    if (highHoldoff > 0)
        --highHoldoff;

    // A steady signal brings both followers to the same level, ratio 1. A jump from silence gives
    // about 0.221 / 0.0206 = 10.7 on the first block at a 4 kHz analysis rate, well above 6. The
    // holdoff then mutes this detector for about 20 ms.
    if (highFast > 1.0e-10f && highFast > 6.0f * highSlow && highHoldoff == 0)
    {
        highHoldoff = static_cast<int32_t> (analysisRate * 0.02);
        const uint64_t ago = above ? sampleCounter - highOnsetStart : 0;
        // Pick noise alone (before any note has been heard since the last reset) must not move the heads.
        if (lowOnsetCount > 0)
            markTransient (static_cast<int> (std::min<uint64_t> (ago, INT_MAX)));
    }

    float e = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const float v = lowpassState[3][c];
        history[c][historyWrite] = v;
        e += v * v;
    }
    historyWrite = (historyWrite + 1) % kHistorySize;
    historyFill = std::min (historyFill + 1, kHistorySize);

    lowFast = snapToZero (lowFast + (e - lowFast) * lowFastCoef);
    lowSlow = snapToZero (lowSlow + (e - lowSlow) * lowSlowCoef);

    // Marks the start of a rise, which comes before the slower onset test below can fire; the
    // count from here gives that test its age.
    if (e > 1.0e-10f && e > 2.0f * lowSlow)
    {
        if (! lowActive)
        {
            samplesSinceLowRise = 0;
            lowActive = true;
        }
    }
    else
    {
        lowActive = false;
    }

    if (lowHoldoff > 0)
        --lowHoldoff;

    // A low-band onset counts as a new note: the old period is dropped and the search waits about
    // 50 ms, so the attack is not taken for a pitch.
    if (lowFast > 1.0e-8f && lowFast > 8.0f * lowSlow && lowHoldoff == 0)
    {
        ++lowOnsetCount;
        period = defaultPeriod;
        agreeCount = 0;
        locked = false;
        misses = 0;
        lowHoldoff = static_cast<int32_t> (analysisRate * 0.05);
        markTransient (lowActive ? samplesSinceLowRise : 0);
    }

    // At a 4 kHz analysis rate a search runs every 64 analysis samples, 16 ms. The fill condition
    // makes sure that at least the shortest lag has a complete window.
    if (++hopCounter >= analysisHop)
    {
        hopCounter = 0;
        if (lowFast < 1.0e-12f)
        {
            period = defaultPeriod;
            locked = false;
            misses = 0;
        }
        else if (lowHoldoff <= 0 && historyFill >= minLag + kWindow)
        {
            if (channels > 1)
                updatePeriodLinked();
            else
                updatePeriod();
        }
    }
}

// Records an onset that lies samplesAgo back and, when the pitch is shifted, asks synthesise to
// realign a head to it.
void PitchShiftEngine::markTransient (int samplesAgo)
{
    const int a = std::max (samplesAgo, 0);
    const uint64_t ua = static_cast<uint64_t> (a);
    const uint64_t pos = sampleCounter >= ua ? sampleCounter - ua : 0;

    // Both detectors usually see the same pluck. An onset dated less than 20 ms after the last
    // recorded one is ignored, so a note moves the heads once.
    if (transientCount > 0 && pos < lastTransientPos + static_cast<uint64_t> (sampleRate * 0.02))
        return;

    lastTransientPos = pos;
    ++transientCount;

    // Unity ratio needs no realignment. When shifting up, the first transient after a reset is
    // recorded but moves nothing.
    if (ratio < 1.0 || (ratio > 1.0 && transientCount > 1))
    {
        resyncRequested = true;
        resyncAge = a;
    }
}

void PitchShiftEngine::updatePeriod() { trackPeriod (1); }
void PitchShiftEngine::updatePeriodLinked() { trackPeriod (std::min (channels, 2)); }

// Tracks the period in two tiers: a narrow check around the locked value, and a coarse search with
// full-rate refinement when unlocked, unsure or due for a recheck. numChannels 2 sums both
// channels into one correlation, so they share one period.
void PitchShiftEngine::trackPeriod (int numChannels)
{
    double tracked = period;
    double c = -1.0;
    bool quick = false;
    bool strong = false;

    if (locked)
    {
        // findPeriod reports through confidence and edgeHit, and the later fine search overwrites
        // them, so the values are taken here.
        const double b = findPeriod (period, true, numChannels);
        c = confidence;
        tracked = b;
        if (! edgeHit && c >= 0.85 && std::fabs (b - period) < decimation)
        {
            quick = true;
            if (c >= 0.92)
            {
                strong = true;
                // Up to seven strong checks in a row skip the coarse search. The eighth runs it,
                // so a lock on a wrong period is re-examined after about 128 ms at a 4 kHz
                // analysis rate.
                if (confirmations < 7)
                {
                    misses = 0;
                    ++confirmations;
                    period = candidatePeriod = b;
                    return;
                }
            }
        }
    }

    // Coarse search over the decimated history.
    confirmations = 0;
    const int n = std::min (historyFill - kWindow, static_cast<int> (maxLag));
    if (n < 0)
        return;

    double x[2][kMaxCoarseLag + kWindow];
    double energies[kMaxCoarseLag + kWindow + 1];
    energies[0] = 0.0;
    // x is ordered newest first, so x[lag] is lag samples old. energies is a running sum, which
    // gives the energy of any window as one difference instead of a new loop.
    for (int i = 0; i < n + kWindow; ++i)
    {
        // The second modulo brings a negative index back into the history: with historyWrite 0 and
        // i 0, -1 becomes 1023.
        const int slot = ((historyWrite - 1 - i) % kHistorySize + kHistorySize) % kHistorySize;
        double e = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            x[ch][i] = history[ch][slot];
            e += x[ch][i] * x[ch][i];
        }
        energies[i + 1] = energies[i] + e;
    }

    const double e0 = energies[kWindow];
    if (e0 < 1.0e-12)
        return;

    double rhoCache[kMaxCoarseLag + 1];
    bool rhoKnown[kMaxCoarseLag + 1] = {};
    // Normalised correlation of the newest window with the one lag samples earlier, computed on
    // first use. A nearly silent lagged window scores -1, so it cannot win.
    auto rho = [&] (int lag) -> double {
        if (rhoKnown[lag])
            return rhoCache[lag];
        double value = -1.0;
        const double lagged = energies[lag + kWindow] - energies[lag];
        if (lagged >= 1.0e-12)
        {
            double sum = 0.0;
            for (int ch = 0; ch < numChannels; ++ch)
                for (int k = 0; k < kWindow; ++k)
                    sum += x[ch][k] * x[ch][k + lag];
            value = sum / std::sqrt (e0 * lagged);
        }
        rhoKnown[lag] = true;
        rhoCache[lag] = value;
        return value;
    };

    // The scan's lags (minLag, minLag + 2, ...) in vector lanes, each lane summing over k in order as rho does.
    {
        constexpr int half = (kMaxCoarseLag + kWindow + 2) / 2;
        alignas (32) double even[2][half], odd[2][half];
        const int length = n + kWindow;
        pitch_kernels::CoarseHistory split;
        split.numChannels = numChannels;
        // Splitting by parity puts the samples of scan lags two apart next to each other: for k =
        // 3, lags 8 and 10 need x[11] and x[13], which are odd[5] and odd[6].
        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int i = 0; 2 * i < length; ++i)
            {
                even[ch][i] = x[ch][2 * i];
                odd[ch][i] = 2 * i + 1 < length ? x[ch][2 * i + 1] : 0.0;
            }
            split.head[ch] = x[ch];
            split.even[ch] = even[ch];
            split.odd[ch] = odd[ch];
        }
        double sums[kMaxCoarseLag + 1];
        const int done = wideSearch ? pitch_kernels::coarseSumsAvx2 (split, minLag, n, sums)
                                    : pitch_kernels::coarseSumsBaseline (split, minLag, n, sums);
        // The lags left over are summed by rho when they are asked for.
        for (int lag = minLag; lag < done; lag += 2)
        {
            const double lagged = energies[lag + kWindow] - energies[lag];
            rhoCache[lag] = lagged >= 1.0e-12 ? sums[lag] / std::sqrt (e0 * lagged) : -1.0;
            rhoKnown[lag] = true;
        }
    }

    // The four best scan lags, strongest first. -2 lies below the correlation range and marks an
    // empty slot; the strict comparison keeps the shorter lag ahead on a tie.
    double slotValue[4] = { -2.0, -2.0, -2.0, -2.0 };
    int slotLag[4] = { 0, 0, 0, 0 };
    for (int lag = minLag; lag <= n; lag += 2)
    {
        const double v = rho (lag);
        for (int s = 0; s < 4; ++s)
        {
            if (v > slotValue[s])
            {
                for (int t = 3; t > s; --t)
                {
                    slotValue[t] = slotValue[t - 1];
                    slotLag[t] = slotLag[t - 1];
                }
                slotValue[s] = v;
                slotLag[s] = lag;
                break;
            }
        }
    }

    double f = -2.0;
    double best = defaultPeriod / decimation;
    for (int s = 0; s < 4; ++s)
    {
        if (slotValue[s] < -1.0)
            continue;
        int h = slotLag[s];
        double l = rho (h);
        // The scan skipped every second lag, so the neighbours are tried here. The upper bound
        // follows h, so the climb goes on for as long as higher lags keep improving.
        for (int j = std::max (static_cast<int> (minLag), h - 2); j <= std::min (h + 2, n); ++j)
        {
            const double r = rho (j);
            if (r > l)
            {
                h = j;
                l = r;
            }
        }
        double d = 0.0;
        if (minLag < h && h < n)
        {
            // Fits a parabola through the peak and its neighbours. Values 0.80, 0.90 and 0.86 give
            // curvature -0.14 and d = 0.5 * -0.06 / -0.14 = 0.21, a peak slightly above h. A flat
            // or upward curve has no usable peak and keeps d at 0.
            const double curvature = rho (h - 1) - 2.0 * rho (h) + rho (h + 1);
            if (curvature < -1.0e-8)
                d = std::clamp (0.5 * (rho (h - 1) - rho (h + 1)) / curvature, -0.5, 0.5);
        }
        const double v = h + d;
        // Among candidates of about equal strength the shortest lag wins, so octave errors fall downwards.
        if (l > f + 0.005 || (l >= f - 0.005 && v < best))
        {
            f = l;
            best = v;
        }
    }

    // No lag is convincing. A strong narrow check keeps the lock, a fair one may do so twice in a
    // row, and otherwise the default period returns.
    if (f < 0.8)
    {
        if (quick && strong)
        {
            locked = true;
            misses = 0;
            confirmations = 0;
            period = candidatePeriod = tracked;
        }
        else if (quick && misses < 2)
        {
            locked = true;
            ++misses;
            // Uses up the allowance of skipped searches, so the next hop runs the coarse search
            // even if the narrow check is strong.
            confirmations = 7;
            period = candidatePeriod = tracked;
        }
        else
        {
            period = candidatePeriod = defaultPeriod;
            agreeCount = 0;
            locked = false;
            misses = 0;
        }
        return;
    }

    // The coarse lag is scaled to host samples and refined on the ring within one decimation step
    // on either side.
    const double h = findPeriod (decimation * best, false, numChannels);
    const double t = confidence;
    // Detects a result that is a whole multiple of the tracked period within 1 %: tracked 480 and
    // h 962 give m = 2 and an error of 2, below 9.62. Unless it correlates better by more than
    // 0.005, the shorter period is kept.
    const double m = std::round (h / tracked);
    const bool multiple = m >= 2.0 && std::fabs (h - m * tracked) <= 0.01 * h;

    if (strong && multiple && t <= c + 0.005)
    {
        locked = true;
        confirmations = 0;
        misses = 0;
        period = candidatePeriod = tracked;
        return;
    }

    misses = 0;
    // A new period is adopted after two agreeing results, within 1.5 ms or 72 samples at 48 kHz.
    // Until then the heads keep using the previous value in period.
    if (std::fabs (h - candidatePeriod) < sampleRate * 0.0015)
    {
        ++agreeCount;
        if (agreeCount >= 2)
        {
            period = candidatePeriod = h;
            locked = true;
        }
        else
        {
            locked = false;
        }
    }
    else
    {
        candidatePeriod = h;
        agreeCount = 1;
        locked = false;
    }
}

// Collects the newest sample and its decimation-spaced predecessors from the unfiltered ring.
// False means too little energy to divide by, and the correlation functions must then not be
// called.
bool PitchShiftEngine::buildReference (FineReference& ref, int numChannels) const
{
    ref.numChannels = numChannels;
    ref.energy = 0.0;
    for (int k = 0; k < kWindow; ++k)
    {
        // The unsigned subtraction may wrap below zero. The mask still gives the right slot
        // because the ring length is a power of two.
        const uint64_t p = (writeIndex - static_cast<uint64_t> (k) * static_cast<uint64_t> (decimation)) & ringMask;
        ref.positions[k] = p;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float v = rings[ch][static_cast<size_t> (p)];
            ref.values[ch][k] = v;
            ref.energy += static_cast<double> (v) * v;
        }
    }
    return ref.energy >= 1.0e-12;
}

// Normalised correlation at a lag in host samples, while the taps stay one decimation step apart.
// This gives full lag resolution at the cost of a decimated window.
double PitchShiftEngine::correlationWith (const FineReference& ref, int lag) const
{
    double cross = 0.0;
    double lagged = 0.0;
    const uint64_t offset = static_cast<uint64_t> (static_cast<int64_t> (lag));
    for (int ch = 0; ch < ref.numChannels; ++ch)
    {
        const auto& ring = rings[ch];
        for (int k = 0; k < kWindow; ++k)
        {
            const double y = ring[static_cast<size_t> ((ref.positions[k] - offset) & ringMask)];
            cross += ref.values[ch][k] * y;
            lagged += y * y;
        }
    }
    if (lagged < 1.0e-12)
        return -1.0;
    return cross / std::sqrt (lagged * ref.energy);
}

// Writes the correlations of lag to lag + 3 to out[0] to out[3], equal to four correlationWith
// calls. One load serves all four, because they read adjacent ring samples.
void PitchShiftEngine::correlationQuadWith (const FineReference& ref, int lag, double* out) const
{
    // Lanes: "far" holds lags lag + 3 and lag + 2, "near" lag + 1 and lag (the ring's order, oldest first).
    Duo crossFar { 0.0, 0.0 }, crossNear { 0.0, 0.0 }, laggedFar { 0.0, 0.0 }, laggedNear { 0.0, 0.0 };
    const uint64_t offset = static_cast<uint64_t> (static_cast<int64_t> (lag));
    for (int ch = 0; ch < ref.numChannels; ++ch)
    {
        const float* ring = rings[ch].data();
        for (int k = 0; k < kWindow; ++k)
        {
            const uint64_t q = (ref.positions[k] - offset) & ringMask;
            Quad y;
            // Within three slots of the ring's start the four samples are not contiguous, so they
            // are picked one by one: for q = 1 and 8192 slots, q - 3 masks to 8190.
            if (q >= 3)
                __builtin_memcpy (&y, ring + q - 3, sizeof (y));
            else
                y = Quad { ring[(q - 3) & ringMask], ring[(q - 2) & ringMask], ring[(q - 1) & ringMask], ring[q] };
            const Duo far = __builtin_convertvector (__builtin_shufflevector (y, y, 0, 1), Duo);
            const Duo near = __builtin_convertvector (__builtin_shufflevector (y, y, 2, 3), Duo);
            const double v = ref.values[ch][k];
            crossFar += v * far;
            crossNear += v * near;
            laggedFar += far * far;
            laggedNear += near * near;
        }
    }
    // Reverses the lanes, since the ring runs from old to new while out runs from the shortest lag
    // to the longest.
    const double cross[4] = { crossNear[1], crossNear[0], crossFar[1], crossFar[0] };
    const double lagged[4] = { laggedNear[1], laggedNear[0], laggedFar[1], laggedFar[0] };
    for (int q = 0; q < 4; ++q)
        out[q] = lagged[q] < 1.0e-12 ? -1.0 : cross[q] / std::sqrt (lagged[q] * ref.energy);
}

double PitchShiftEngine::correlationAt (int lag) const
{
    if (! prepared)
        return -1.0;
    FineReference ref;
    if (! buildReference (ref, 1))
        return -1.0;
    return correlationWith (ref, lag);
}

double PitchShiftEngine::correlationAtLinked (int lag) const
{
    if (! prepared)
        return -1.0;
    FineReference ref;
    if (! buildReference (ref, std::min (channels, 2)))
        return -1.0;
    return correlationWith (ref, lag);
}

double PitchShiftEngine::detectPeriod (double centre, bool narrow) { return findPeriod (centre, narrow, 1); }

double PitchShiftEngine::detectPeriodLinked (double centre, bool narrow)
{
    return findPeriod (centre, narrow, std::min (channels, 2));
}

// Looks for the best lag within one decimation step of centre and returns it with a fractional
// part. Without setup or signal it returns centre and leaves confidence and edgeHit untouched.
double PitchShiftEngine::findPeriod (double centre, bool narrow, int numChannels)
{
    if (! prepared)
        return centre;

    FineReference ref;
    if (! buildReference (ref, numChannels))
        return centre;

    const int r = decimation;
    const int c = static_cast<int> (std::lround (centre));
    // The cache spans c - r - 1 to c + r + 1, one lag beyond the scan on each side for the final
    // parabola. With c = 480 and r = 12 it starts at 467 and has 27 slots.
    const int first = c - r - 1;
    double cache[kMaxFineCache];
    bool known[kMaxFineCache] = {};
    auto rho = [&] (int lag) -> double {
        const int slot = lag - first;
        if (slot < 0 || slot >= 2 * r + 3 || slot >= kMaxFineCache)
            return correlationWith (ref, lag);
        if (! known[slot])
        {
            cache[slot] = correlationWith (ref, lag);
            known[slot] = true;
        }
        return cache[slot];
    };

    const int top = static_cast<int> (maxPeriod);
    // The lags a scan asks for, four at a time, into the cache (the last few are left to rho).
    auto fill = [&] (int radius) {
        const int from = std::max ({ c - radius, 4, first });
        const int to = std::min ({ c + radius, top, first + 2 * r + 2, first + kMaxFineCache - 1 });
        for (int lag = from; lag + 3 <= to; lag += 4)
        {
            const int slot = lag - first;
            if (known[slot] && known[slot + 1] && known[slot + 2] && known[slot + 3])
                continue;
            double values[4];
            correlationQuadWith (ref, lag, values);
            for (int q = 0; q < 4; ++q)
                if (! known[slot + q])
                {
                    cache[slot + q] = values[q];
                    known[slot + q] = true;
                }
        }
    };
    auto scan = [&] (int radius, int& best, double& m) {
        fill (radius);
        best = c;
        // The centre is the value to beat, so it wins ties, and it stands as the result if every
        // scanned lag lies outside 4 to top.
        m = rho (c);
        for (int i = c - radius; i <= c + radius; ++i)
        {
            if (i < 4 || i > top)
                continue;
            const double v = rho (i);
            if (v > m)
            {
                best = i;
                m = v;
            }
        }
    };

    const int radius = narrow ? std::min (2, r) : r;
    int best = c;
    double m = 0.0;
    scan (radius, best, m);
    // A narrow scan is trusted only if its peak is strong and not at its border. Otherwise the
    // whole range is scanned, reusing the lags already in the cache.
    if (narrow && radius < r && (best <= c - radius || best >= c + radius || m < 0.92))
        scan (r, best, m);

    const double y1 = rho (best - 1);
    const double y2 = rho (best + 1);
    const double curvature = y1 - 2.0 * m + y2;
    double d = 0.0;
    if (curvature < -1.0e-8)
        d = std::clamp (0.5 * (y1 - y2) / curvature, -0.5, 0.5);

    // Height of the fitted parabola at its peak, not at the whole lag: 0.80, 0.90 and 0.86 give
    // 0.90 + 0.06 * 0.25 * 0.21, about 0.903.
    confidence = m - (y1 - y2) * 0.25 * d;
    // A best lag at the border of the full range may be the slope of a peak further out, so
    // trackPeriod does not accept it as a quick confirmation.
    edgeHit = ! (c - r < best && best < c + r);
    return best + d;
}

} // namespace zalmor::dsp
