#pragma once

// The tuner's pitch analysis: the input is averaged over its channels, low-passed, decimated to about
// 12 kHz and collected in a ring; every 20 ms the latest frame is searched for its period with a
// normalised square-difference function. prepare runs with audio stopped; everything else on the
// audio thread, without allocating.

#include <atomic>
#include <vector>

namespace zalmor
{
// Where the results go: three atomics the editor reads.
struct TunerResults
{
    std::atomic<float>& frequencyHz;
    std::atomic<int>& midiNote;
    std::atomic<float>& cents;

    void publish (float hz, int note, float centsValue) noexcept;
    void publishNothing() noexcept { publish (0.0f, -1, 0.0f); }
};

class TunerPitchDetector
{
public:
    void prepare (double sampleRate);

    // One chunk of tuner mode: channels[0 .. numChannels-1], n samples each. Publishes at most once.
    void analyse (const float* const* channels, int numChannels, int n, TunerResults& results) noexcept;

    // Every chunk outside tuner mode: the next tuner chunk starts from an empty ring.
    void restart (TunerResults& results) noexcept;

    // Period search over a decimated frame; the frequency in Hz, 0 when there is no clear pitch.
    float detectTunerPitch (const float* frame, int length) noexcept;

    double getDecimatedRate() const noexcept { return decimatedRate; }
    int getDecimation() const noexcept { return decimation; }
    int getFrameLength() const noexcept { return frameLength; }
    int getHop() const noexcept { return hop; }
    int getMinLag() const noexcept { return minLag; }
    int getMaxLag() const noexcept { return maxLag; }

private:
    // One second-order section with the transposed direct form and its tiny outputs flushed.
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        void design (double sampleRate, double frequency, double q);
        void reset() noexcept { s1 = s2 = 0.0f; }
        float process (float in) noexcept;
    };

    void clearAnalysis() noexcept;

    std::vector<float> ring, frame, nsdf;
    int frameLength = 0;
    int ringWritePosition = 0;
    int minLag = 0, maxLag = 0;
    int samplesSinceAnalysis = 0;
    int hop = 0;
    double decimatedRate = 0.0;
    int decimation = 1;
    int decimationCounter = 0;
    int ringFill = 0;
    bool primed = false;
    Section lowPass1, lowPass2;
};
} // namespace zalmor
