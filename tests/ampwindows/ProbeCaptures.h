#pragma once

// Small stand-in captures for the window tests: each "capture" is a network of our own that scales its
// input by a gain identifying the file it came from, records where it dies, and is served by a stream
// source that can also hand out corrupt or missing files.

#include "processor/PluginProcessor.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace probe
{
// Gain of the stand-in capture with this name: 10 x group + step (amp05 -> 5, bampb07 -> 37).
float gainOfCapture (const juce::String& name);

// The thread that runs processBlock in a test marks itself here.
void markAudioThread (bool isAudio);

struct Counters
{
    std::atomic<int> created { 0 };
    std::atomic<int> destroyed { 0 };
    std::atomic<int> destroyedOnAudioThread { 0 };
    std::atomic<int> createdWithExactTanh { 0 };
};
Counters& counters();

// Serves the stand-in captures; names in `corrupt` get broken JSON, names in `missing` nothing.
class CaptureSource
{
public:
    zalmor::ModelStreamSource source();
    int loadsOf (const std::string& name);
    void setCorrupt (const std::string& name);
    void setMissing (const std::string& name);

private:
    std::mutex mutex;
    std::map<std::string, int> loads;
    std::set<std::string> corrupt, missing;
};

// Collects everything written to the JUCE logger while it lives.
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }
};

void setParameter (ZALMORAudioProcessor& processor, const char* id, float value);

// Stereo or mono buses on both sides.
void setBuses (ZALMORAudioProcessor& processor, bool stereo);
} // namespace probe

// Looks inside the processor's capture windows.
struct AmpWindowProbe
{
    ZALMORAudioProcessor& p;

    std::shared_ptr<zalmor::AmpModelWindow> published() const { return p.loadPublishedWindow(); }
    const std::shared_ptr<zalmor::AmpModelWindow>& current() const { return p.currentWindow; }
    const std::shared_ptr<zalmor::AmpModelWindow>& pending() const { return p.pendingWindow; }
    const std::array<float, 3>& weights() const { return p.windowWeights; }
    int fadeState() const { return p.windowFadeState; }
    float fadeGain() const { return p.windowFadeGain; }
    int fadeLength() const { return p.windowFadeLength; }
    size_t retiredCount() const
    {
        const juce::ScopedLock lock (p.retireLock);
        return p.retiredWindows.size();
    }
    std::uint64_t acknowledged() const { return p.acknowledgedGeneration.load(); }
    const std::array<int, 3>& slotMap() const { return p.slotMap; }
    bool timerRunning() const { return p.isTimerRunning(); }
    int boostWorkSize() const { return p.boostWorkBuffer.getNumSamples(); }
    bool trueStereo (int processed) const { return p.runsTrueStereo (processed); }
    float modelTrimGain() const { return p.modelTrimGain; }

    void crossfade (juce::AudioBuffer<float>& chunk, int channels, float gain) { p.processWindowCrossfade (chunk, channels, gain); }
    void setFade (int state, float gain, int counter)
    {
        p.windowFadeState = state;
        p.windowFadeGain = gain;
        p.windowFadeCounter = counter;
    }
    void setPending (std::shared_ptr<zalmor::AmpModelWindow> w) { p.pendingWindow = std::move (w); }
    void setCurrent (std::shared_ptr<zalmor::AmpModelWindow> w)
    {
        p.assignSlotsToWindow (*w);
        p.currentWindow = std::move (w);
    }
    void mix (juce::AudioBuffer<float>& chunk, const float* input, const std::array<float, 3>& from,
              const std::array<float, 3>& to, int channel, bool right);
    void clearHistories() { p.clearAlignmentHistories(); }
};
