#include "dsp.h"

#include <algorithm>

namespace dsp
{
double** DSP::Process(double** inputs, size_t numChannels, size_t numFrames)
{
    PrepareBuffers(numChannels, numFrames);
    double** outputs = GetOutputPointers();
    for (size_t c = 0; c < numChannels; ++c)
        std::copy(inputs[c], inputs[c] + numFrames, outputs[c]);
    return outputs;
}

void DSP::PrepareBuffers(size_t numChannels, size_t numFrames)
{
    if (mOutputs.size() < numChannels)
        mOutputs.resize(numChannels);
    // Every stored channel keeps the largest length seen, so a later switch back to more channels
    // finds them sized already.
    const size_t length = std::max(numFrames, mOutputs.empty() ? size_t{0} : mOutputs.front().size());
    for (auto& channel : mOutputs)
        if (channel.size() < length)
            channel.resize(length);
    if (mOutputPointers.size() < mOutputs.size())
        mOutputPointers.resize(mOutputs.size());
    for (size_t c = 0; c < mOutputs.size(); ++c)
        mOutputPointers[c] = mOutputs[c].data();
    mNumChannels = numChannels;
    mNumFrames = numFrames;
}
} // namespace dsp
