// Base of the sound processors of this library: owns the output buffers a Process call returns.
// Process runs on the audio thread; buffers only grow, so blocks no larger (and with no more
// channels) than any seen before never allocate.
#pragma once

#include <cstddef>
#include <vector>

namespace dsp
{
class DSP
{
public:
    DSP() = default;
    virtual ~DSP() = default;

    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    // Audio thread. The base passes the input through: the returned channels are a copy of it,
    // owned by this object and valid until the next call.
    virtual double** Process(double** inputs, size_t numChannels, size_t numFrames);

protected:
    // Makes numChannels x numFrames output channels available without shrinking any storage.
    void PrepareBuffers(size_t numChannels, size_t numFrames);

    size_t GetNumChannels() const { return mNumChannels; }
    size_t GetNumFrames() const { return mNumFrames; }

    double** GetOutputPointers() { return mOutputPointers.data(); }

private:
    std::vector<std::vector<double>> mOutputs;
    std::vector<double*> mOutputPointers;
    size_t mNumChannels = 0;
    size_t mNumFrames = 0;
};
} // namespace dsp
