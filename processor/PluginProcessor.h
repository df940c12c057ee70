#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "processor/CabinetStage.h"
#include "processor/ConvolutionEngines.h"
#include "processor/DecibelGainCache.h"
#include "processor/GuardedString.h"
#include "processor/MidiMappingRegistry.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The one object each wrapper creates: identity towards the host, owner of every piece of state the
// audio path and the editor share, and the hand-over of heavy work from parameter changes to the
// message thread. Threads: construction, destruction, createEditor, handleAsyncUpdate and
// timerCallback on the message thread; processBlock on the audio thread; parameterChanged on
// whichever thread changed the parameter.
class ZALMORAudioProcessor : public juce::AudioProcessor,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public juce::AsyncUpdater,
                             public juce::Timer
{
public:
    ZALMORAudioProcessor();
    ~ZALMORAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    // Runs the whole chain on one chunk (at most the prepared block size, at most two channels).
    void processSignalChain (juce::AudioBuffer<float>& chunk);

    // Copies the parameter values into the modules; audio thread once per chunk, and once in prepare.
    void updateDspParameters();

    // Published tuner results (audio thread writes, editor reads).
    std::atomic<float> tunerFrequencyHz { 0.0f };
    std::atomic<int> tunerMidiNote { -1 };
    std::atomic<float> tunerCents { 0.0f };

    // Tuner mode; the editor writes it, the audio thread reads it once per chunk.
    std::atomic<bool> tunerActive { false };

    // Meter positions 0..1 and the decaying input peaks behind them (audio thread writes, editor reads).
    std::atomic<float> inputMeterLeft { 0.0f };
    float inputPeakDbLeft = -120.0f;
    float inputPeakDbRight = -120.0f;
    std::atomic<float> inputMeterRight { 0.0f };
    std::atomic<float> outputMeterLeft { 0.0f };
    std::atomic<float> outputMeterRight { 0.0f };

    // MIDI bindings and the learn target; the editor's menus and the host state edit them.
    zalmor::MidiMappingRegistry midiMappings;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    std::atomic<float>* raw (const char* parameterID) const;
    bool isStereoBuses() const;

    double hostBpm = 120.0;
    std::atomic<bool> windowReloadRequested { false };
    std::atomic<int> requestedAmpProfile { 0 };
    std::atomic<bool> stereoReloadRequested { false };

public:
    juce::AudioProcessorValueTreeState valueTreeState;

private:
    // Raw values the audio path reads, cached once so it never looks a parameter up by name.
    std::atomic<float>* fxEchoStereoValue = nullptr;
    std::atomic<float>* fxChamberStereoValue = nullptr;
    std::atomic<float>* fx1SyncValue = nullptr;
    std::atomic<float>* fx1PingPongValue = nullptr;
    std::atomic<float>* fx2ShimmerValue = nullptr;

    std::atomic<float>* inputValue = nullptr;
    std::atomic<float>* preValue = nullptr;
    std::atomic<float>* gateValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* irEnableValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* stereoValue = nullptr;
    std::atomic<float>* ampBypassValue = nullptr;
    std::atomic<float>* ampBankValue = nullptr;
    std::atomic<float>* ampBoostValue = nullptr;
    std::atomic<float>* eqLowValue = nullptr;
    std::atomic<float>* eqMidValue = nullptr;
    std::atomic<float>* eqHighValue = nullptr;
    std::atomic<float>* tightValue = nullptr;
    std::atomic<float>* tameValue = nullptr;
    std::atomic<float>* presenceValue = nullptr;
    std::atomic<float>* depthValue = nullptr;
    std::atomic<float>* gateBypassValue = nullptr;
    std::atomic<float>* pedalBypassValue = nullptr;
    std::atomic<float>* fxBypassValue = nullptr;
    std::atomic<float>* ampProfileValue = nullptr;
    std::atomic<float>* irChoiceValue = nullptr;
    std::atomic<float>* transposeValue = nullptr;
    std::atomic<float>* transposeOnValue = nullptr;
    std::atomic<float>* pedalChainValue = nullptr;

    // Echo and chamber switches read by the tail length.
    std::array<std::atomic<float>*, 5> echoValues {};
    std::array<std::atomic<float>*, 5> chamberValues {};

    // Gains reached at the end of the previous chunk, where the next ramp starts.
    float inputGain = 1.0f;
    float preGain = 1.0f;
    float outputGain = 1.0f;
    float modelTrimGain = 1.0f;
    zalmor::DecibelGainCache inputGainCache, preGainCache, outputGainCache, modelTrimCache, cabinetTrimCache;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;

    // Cabinet impulse responses. The queue comes first so that every engine dies before it.
    zalmor::SharedConvolutionQueue convolutionQueue;

public:
    // Loads the user's response file (at most 4 s) into a new engine and makes it the custom response;
    // false, with nothing changed, when the file cannot be read. Any thread but the audio thread.
    bool loadCustomImpulseResponse (const juce::File& file);

    // An engine holding the embedded response of that name ("CAB1.wav" .. "CAB3.wav"), or empty when it
    // is unknown or does not decode. Message thread, prepare.
    std::shared_ptr<juce::dsp::Convolution> loadBuiltInImpulseResponse (const juce::String& name);

    // The user's engine and the full path of its file (kept, and saved, even when the file is gone).
    std::atomic<std::shared_ptr<juce::dsp::Convolution>> customImpulseResponse;
    zalmor::GuardedString customIrPath;

private:
    void prepareCabinet();
    void releaseCabinet();
    // Audio thread, each chunk: the custom engine as published, acknowledged so replaced ones can go.
    void refreshCustomEngineForAudio() noexcept;

    // Loads run one at a time; prepare takes the same lock while it re-prepares the custom engine.
    juce::CriticalSection customLoadLock;
    std::atomic<double> convolutionRate { 44100.0 };
    std::atomic<int> convolutionBlockSize { 512 };
    // The audio thread sees the custom engine through this pointer; the message side keeps the engine
    // alive (customImpulseResponse, then retiredCustomEngines) until the audio thread has acknowledged
    // the generation that replaced it, so no engine is ever freed on the audio thread.
    std::atomic<zalmor::ConvolutionEngine*> customEngineForAudio { nullptr };
    std::atomic<std::uint64_t> customEngineGeneration { 0 };
    std::atomic<std::uint64_t> acknowledgedCustomGeneration { 0 };
    zalmor::RetiredEngines retiredCustomEngines { acknowledgedCustomGeneration };
    zalmor::CabinetStage cabinetStage;
    friend struct CabinetProbe; // tests look inside

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZALMORAudioProcessor)
};

// The value text of "transpose": +7 st, 0 st, -5 st.
juce::String transposeValueText (int value, int maximumStringLength);
