#pragma once

// The global transpose near the start of the chain: both channels shifted together by -12 to +12 semitones, in
// place. Switching on waits for the freshly reset engine to fill and then fades the shifted signal in; switching
// off fades it out and then stops running the engine.
// Threads: prepare on the preparing thread with audio stopped; setters and process on the audio thread.

#include <memory>

namespace zalmor::dsp
{

class TransposeShifter
{
public:
    TransposeShifter();
    ~TransposeShifter();
    TransposeShifter (TransposeShifter&&) noexcept;
    TransposeShifter& operator= (TransposeShifter&&) noexcept;
    TransposeShifter (const TransposeShifter&) = delete;
    TransposeShifter& operator= (const TransposeShifter&) = delete;

    void prepare (double sampleRate, int maxBlockSize, int channels);
    void reset();

    void setSemitones (int semitones);
    int getSemitones() const;
    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const;
    bool isActive() const;
    int getLatencySamples() const;

    void process (float* const* channels, int numChannels, int numSamples);
    void processMono (float* samples, int numSamples);

private:
    struct State;
    void restartAfterPrepare();
    std::unique_ptr<State> state;
};

// The rate the shifters size their fades and holds for: 48 kHz when not finite, else within 8 kHz to 768 kHz.
double clampShifterSampleRate (double sampleRate);

} // namespace zalmor::dsp
