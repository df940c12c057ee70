#pragma once

// The pitch voice of the chamber's shimmer path: one channel shifted by a fixed interval (the chamber sets +12),
// always 100 % shifted signal. Without a prepared engine it outputs silence.
// Threads: prepare on the preparing thread with audio stopped; everything else on the audio thread.

#include <memory>

namespace zalmor::dsp
{

class ShimmerShifter
{
public:
    ShimmerShifter();
    ~ShimmerShifter();
    ShimmerShifter (ShimmerShifter&&) noexcept;
    ShimmerShifter& operator= (ShimmerShifter&&) noexcept;
    ShimmerShifter (const ShimmerShifter&) = delete;
    ShimmerShifter& operator= (const ShimmerShifter&) = delete;

    void prepare (double sampleRate, int maxBlockSize, int channels);
    void reset();

    void setSemitones (int semitones);
    int getSemitones() const;
    bool isPrepared() const;
    int getLatencySamples() const;

    void process (float* const* channels, int numChannels, int numSamples);
    void processMono (float* samples, int numSamples);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace zalmor::dsp
