/*
 * Carries the common machinery of the models: buffer sizing, prewarming, sample conversion and
 * splitting of long requests. process converts to float when the host's sample type needs it and
 * calls processFloat, which cuts the request into pieces the model accepts and passes them to
 * processChunk. Reset or prewarm must size the buffers first; until then the output is silence.
 * Loudness and levels are kept beside flags that say whether they were set.
 */
#include "NAM/dsp.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nam
{

namespace
{
// Thread-local, so a scope opened while loading on one thread does not affect models built on
// another.
thread_local bool tPrewarmOnResetDefault = true;
}

// Remembers the value it replaces, so nested scopes unwind in reverse order. Destroy it on the
// thread that created it.
ScopedPrewarmOnResetDefault::ScopedPrewarmOnResetDefault(bool value) : mPrevious(tPrewarmOnResetDefault)
{
  tPrewarmOnResetDefault = value;
}

ScopedPrewarmOnResetDefault::~ScopedPrewarmOnResetDefault()
{
  tPrewarmOnResetDefault = mPrevious;
}

bool ScopedPrewarmOnResetDefault::current()
{
  return tPrewarmOnResetDefault;
}

// The prewarm default is copied at construction, so a scope that ends later does not change this
// model.
DSP::DSP(int numInputChannels, int numOutputChannels, double expectedSampleRate)
: mNumInputChannels(numInputChannels)
, mNumOutputChannels(numOutputChannels)
, mExpectedSampleRate(expectedSampleRate)
, mPrewarmOnReset(tPrewarmOnResetDefault)
{
}

DSP::~DSP() = default;

void DSP::process(NAM_SAMPLE** input, NAM_SAMPLE** output, int num_frames) noexcept
{
#ifdef NAM_SAMPLE_FLOAT
  processFloat(input, output, num_frames);
#else
  // Converted in chunks through buffers sized by Reset.
  const int chunk = std::max(1, mMaxBufferSize);
  // The conversion buffers are too small until Reset or prewarm has sized them, so the host gets
  // zeros and nothing is allocated here.
  if (mConvIn.size() < static_cast<std::size_t>(chunk) * mNumInputChannels
      || mConvOut.size() < static_cast<std::size_t>(chunk) * mNumOutputChannels)
  {
    for (int c = 0; c < mNumOutputChannels; ++c)
      std::fill(output[c], output[c] + num_frames, 0.0);
    return;
  }
  const float* inPtrs[64];
  float* outPtrs[64];
  if (mNumInputChannels > 64 || mNumOutputChannels > 64)
    return;
  // With a chunk of 256, 1000 frames run as 256, 256, 256 and 232.
  for (int start = 0; start < num_frames; start += chunk)
  {
    const int n = std::min(chunk, num_frames - start);
    for (int c = 0; c < mNumInputChannels; ++c)
    {
      // Channels lie one after another, each chunk floats apart, even when the last piece is
      // shorter.
      float* dst = mConvIn.data() + static_cast<std::size_t>(c) * chunk;
      for (int i = 0; i < n; ++i)
        dst[i] = static_cast<float>(input[c][start + i]);
      inPtrs[c] = dst;
    }
    for (int c = 0; c < mNumOutputChannels; ++c)
      outPtrs[c] = mConvOut.data() + static_cast<std::size_t>(c) * chunk;
    processFloat(inPtrs, outPtrs, n);
    for (int c = 0; c < mNumOutputChannels; ++c)
      for (int i = 0; i < n; ++i)
        output[c][start + i] = outPtrs[c][i];
  }
#endif
}

void DSP::processFloat(const float* const* input, float* const* output, int num_frames) noexcept
{
  if (num_frames <= 0)
    return;
  const int chunk = maxChunk();
  if (chunk <= 0)
  {
    for (int c = 0; c < mNumOutputChannels; ++c)
      std::memset(output[c], 0, sizeof(float) * static_cast<std::size_t>(num_frames));
    return;
  }
  // A request that fits goes straight through with the caller's own pointers.
  if (num_frames <= chunk)
  {
    processChunk(input, output, num_frames);
    return;
  }
  constexpr int kMaxPtrs = 64;
  const float* inPtrs[kMaxPtrs];
  float* outPtrs[kMaxPtrs];
  if (mNumInputChannels > kMaxPtrs || mNumOutputChannels > kMaxPtrs)
    return;
  for (int start = 0; start < num_frames; start += chunk)
  {
    const int n = std::min(chunk, num_frames - start);
    // Long requests are split by moving the channel pointers, so no samples are copied.
    for (int c = 0; c < mNumInputChannels; ++c)
      inPtrs[c] = input[c] + start;
    for (int c = 0; c < mNumOutputChannels; ++c)
      outPtrs[c] = output[c] + start;
    processChunk(inPtrs, outPtrs, n);
  }
}

void DSP::Reset(double sampleRate, int maxBufferSize)
{
  mExternalSampleRate = sampleRate;
  maxBufferSize = std::max(0, maxBufferSize);
  // Sizing comes before the prewarm below, which runs audio through these buffers.
  setMaxBufferSize(maxBufferSize);
  mMaxBufferSize = maxBufferSize;
#ifndef NAM_SAMPLE_FLOAT
  // At least one frame, to match the smallest chunk process uses.
  mConvIn.assign(static_cast<std::size_t>(std::max(1, maxBufferSize)) * mNumInputChannels, 0.0f);
  mConvOut.assign(static_cast<std::size_t>(std::max(1, maxBufferSize)) * mNumOutputChannels, 0.0f);
#endif
  if (mPrewarmOnReset)
    prewarm();
}

void DSP::ResetAndPrewarm(double sampleRate, int maxBufferSize)
{
  const bool previous = mPrewarmOnReset;
  // Forces the prewarm for this one Reset, then puts the caller's setting back.
  mPrewarmOnReset = true;
  Reset(sampleRate, maxBufferSize);
  mPrewarmOnReset = previous;
}

void DSP::ensurePrewarmScratch(int frames)
{
  const std::size_t in = static_cast<std::size_t>(frames) * std::max(1, mNumInputChannels);
  const std::size_t out = static_cast<std::size_t>(frames) * std::max(1, mNumOutputChannels);
  // The scratch grows but does not shrink. Input needs zeros, while output may hold anything since
  // it is discarded.
  if (mPrewarmIn.size() < in)
    mPrewarmIn.assign(in, 0.0f);
  if (mPrewarmOut.size() < out)
    mPrewarmOut.resize(out);
}

void DSP::prewarm()
{
  // Without an earlier size from Reset, the default is applied here, including the conversion
  // buffers that process checks.
  if (mMaxBufferSize == 0)
  {
    setMaxBufferSize(kDefaultMaxBufferSize);
    mMaxBufferSize = kDefaultMaxBufferSize;
#ifndef NAM_SAMPLE_FLOAT
    mConvIn.assign(static_cast<std::size_t>(kDefaultMaxBufferSize) * mNumInputChannels, 0.0f);
    mConvOut.assign(static_cast<std::size_t>(kDefaultMaxBufferSize) * mNumOutputChannels, 0.0f);
#endif
  }
  const long total = GetPrewarmSamples();
  if (total <= 0)
    return;
  const int block = std::max(1, mMaxBufferSize);
  ensurePrewarmScratch(block);
  std::fill(mPrewarmIn.begin(), mPrewarmIn.end(), 0.0f);
  // At least one pointer even for a model with no channels, matching the minimum in
  // ensurePrewarmScratch.
  std::vector<const float*> in(static_cast<std::size_t>(std::max(1, mNumInputChannels)));
  std::vector<float*> out(static_cast<std::size_t>(std::max(1, mNumOutputChannels)));
  for (std::size_t c = 0; c < in.size(); ++c)
    in[c] = mPrewarmIn.data() + c * static_cast<std::size_t>(block);
  for (std::size_t c = 0; c < out.size(); ++c)
    out[c] = mPrewarmOut.data() + c * static_cast<std::size_t>(block);
  // Runs whole blocks of silence, so the count rounds up: 1000 samples at a block of 256 take four
  // blocks, 1024 in all.
  for (long done = 0; done < total; done += block)
    processFloat(in.data(), out.data(), block);
}

double DSP::GetLoudness() const
{
  // A separate flag marks a missing value, since zero is a valid loudness.
  if (!mHasLoudness)
    throw std::runtime_error("the model has no loudness");
  return mLoudness;
}

void DSP::SetLoudness(double loudness)
{
  mLoudness = loudness;
  mHasLoudness = true;
}

void DSP::SetInputLevel(double level)
{
  // Stored as float, so a double loses precision here.
  mInputLevel = static_cast<float>(level);
  mHasInputLevel = true;
}

void DSP::SetOutputLevel(double level)
{
  mOutputLevel = static_cast<float>(level);
  mHasOutputLevel = true;
}

} // namespace nam
