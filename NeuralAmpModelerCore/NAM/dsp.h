// Base class of every loaded neural model: block processing, reset/prewarm and reported levels.
// Loading, Reset and prewarm run on a non-real-time thread; process() runs on the audio thread
// and never allocates, locks or throws (all scratch is sized by Reset).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#ifdef NAM_SAMPLE_FLOAT
#define NAM_SAMPLE float
#else
#define NAM_SAMPLE double
#endif

namespace nam
{

// Default maximum block size used when prewarm() runs before any Reset().
constexpr int kDefaultMaxBufferSize = 4096;

struct DspLoadOptions
{
  // When set, the thread's prewarm-on-reset default is set to this value while the model is built;
  // the loaded model's flag is set back to the caller's default afterwards.
  std::optional<bool> prewarm;
};

// Sets the thread-local default of the prewarm-on-reset flag that new models copy, restoring the
// previous default when destroyed.
class ScopedPrewarmOnResetDefault
{
public:
  explicit ScopedPrewarmOnResetDefault(bool value);
  ~ScopedPrewarmOnResetDefault();
  ScopedPrewarmOnResetDefault(const ScopedPrewarmOnResetDefault&) = delete;
  ScopedPrewarmOnResetDefault& operator=(const ScopedPrewarmOnResetDefault&) = delete;

  static bool current();

private:
  bool mPrevious;
};

class DSP
{
public:
  DSP(int numInputChannels, int numOutputChannels, double expectedSampleRate);
  virtual ~DSP();
  DSP(const DSP&) = delete;
  DSP& operator=(const DSP&) = delete;

  // input[c][i], output[c][i]; input and output may be the same arrays. Blocks longer than the
  // maximum buffer size are split internally; a model that needs Reset() first outputs silence.
  void process(NAM_SAMPLE** input, NAM_SAMPLE** output, int num_frames) noexcept;

  // Float entry used by the wrappers and the double build; same contract as process().
  void processFloat(const float* const* input, float* const* output, int num_frames) noexcept;

  virtual void Reset(double sampleRate, int maxBufferSize);
  [[deprecated("use Reset() and prewarm()")]] void ResetAndPrewarm(double sampleRate, int maxBufferSize);
  virtual void prewarm();
  virtual long GetPrewarmSamples() const { return 0; }

  virtual void SetPrewarmOnReset(bool value) { mPrewarmOnReset = value; }
  bool GetPrewarmOnReset() const { return mPrewarmOnReset; }

  virtual int GetMaxBufferSize() const { return mMaxBufferSize; }
  double GetExpectedSampleRate() const { return mExpectedSampleRate; }
  double GetExternalSampleRate() const { return mExternalSampleRate; }
  int NumInputChannels() const { return mNumInputChannels; }
  int NumOutputChannels() const { return mNumOutputChannels; }

  bool HasLoudness() const { return mHasLoudness; }
  double GetLoudness() const; // throws std::runtime_error when the model has no loudness
  void SetLoudness(double loudness);
  bool HasInputLevel() const { return mHasInputLevel; }
  double GetInputLevel() const { return mHasInputLevel ? mInputLevel : 0.0; }
  void SetInputLevel(double level);
  bool HasOutputLevel() const { return mHasOutputLevel; }
  double GetOutputLevel() const { return mHasOutputLevel ? mOutputLevel : 0.0; }
  void SetOutputLevel(double level);

protected:
  // Processes at most maxChunk() frames; called by processFloat only.
  virtual void processChunk(const float* const* input, float* const* output, int num_frames) = 0;
  // Largest block processChunk accepts, 0 when the model cannot run yet.
  virtual int maxChunk() const { return mMaxBufferSize; }
  // Sizes (and, where the architecture says so, clears) every work buffer for the new maximum.
  virtual void setMaxBufferSize(int maxBufferSize) { mMaxBufferSize = maxBufferSize; }

  int mMaxBufferSize = 0;
  double mExternalSampleRate = -1.0;

private:
  void ensurePrewarmScratch(int frames);

  int mNumInputChannels;
  int mNumOutputChannels;
  double mExpectedSampleRate;
  bool mPrewarmOnReset;
  bool mHasLoudness = false;
  double mLoudness = 0.0;
  bool mHasInputLevel = false;
  float mInputLevel = 0.0f;
  bool mHasOutputLevel = false;
  float mOutputLevel = 0.0f;
  std::vector<float> mPrewarmIn;
  std::vector<float> mPrewarmOut;
#ifndef NAM_SAMPLE_FLOAT
  std::vector<float> mConvIn;
  std::vector<float> mConvOut;
#endif
};

} // namespace nam
