#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "processor/CabinetStage.h"
#include "processor/ConvolutionEngines.h"
#include "processor/DecibelGainCache.h"
#include "processor/GuardedString.h"
#include "processor/MidiMappingRegistry.h"
#include "processor/ParameterTables.h"

#include "dsp/CompensationDelay.h"
#include "dsp/FxRack.h"
#include "AudioDSPTools/dsp/NoiseGate.h"
#include "dsp/PedalBoard.h"
#include "dsp/PedalGate.h"
#include "dsp/TransposeShifter.h"

#include "dsp/AmpModelSlot.h"
#include "dsp/BoostStage.h"
#include "processor/AmpModelWindow.h"
#include "processor/NamModelLoader.h"
#include "processor/ToneStack.h"
#include "processor/TunerPitchDetector.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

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
    // A host resets between runs (stopping and starting the transport, an offline render): what
    // plays next starts at the settings as they are, not gliding from where the last run left them.
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    // The double-precision overloads stay JUCE's (this processor runs in single precision only).
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    // The editor belongs to the layer above the processor: the plug-in's entry point installs how to
    // make one before it creates a processor. Without it createEditor gives none.
    using EditorFactory = juce::AudioProcessorEditor* (*) (ZALMORAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;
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

    // Tells the message thread which window generation the audio thread now uses; audio thread.
    void acknowledgeCurrentWindow() noexcept
    {
        if (currentWindow != nullptr)
            acknowledgedGeneration.store (currentWindow->generation, std::memory_order_release);
    }

    // Copies the parameter values into the modules; audio thread once per chunk, and once in prepare.
    void updateDspParameters();

    // Every smoothed setting and gain ramp at its target: after prepare, and in the first chunk after a
    // state restore, so a new or restored instance plays its settings at once instead of gliding to them
    // from defaults. After updateDspParameters; audio thread or prepare.
    void startSettingsAtTargets() noexcept;

    // Capture windows. Building, publishing and retiring run on the message thread.
    using AmpModelWindow = zalmor::AmpModelWindow;
    std::shared_ptr<AmpModelWindow> buildAmpModelWindow (int profile, bool bank, bool boost, bool stereo,
                                                         const std::shared_ptr<AmpModelWindow>& previous);
    void publishAmpModelWindow (std::shared_ptr<AmpModelWindow> window);
    void releaseRetiredWindows();
    void setAmpBankFlag (bool on);
    void setAmpBoostFlag (bool on);

    // Where captures are read from (the embedded files unless replaced); message thread, before use.
    void setModelStreamSource (zalmor::ModelStreamSource source);

    // Published tuner results (audio thread writes, editor reads).
    std::atomic<float> tunerFrequencyHz { 0.0f };
    std::atomic<int> tunerMidiNote { -1 };
    std::atomic<float> tunerCents { 0.0f };

private:
    // Tuner analysis state; audio thread (prepared with audio stopped).
    zalmor::TunerPitchDetector tunerDetector;
    zalmor::TunerResults tunerResults { tunerFrequencyHz, tunerMidiNote, tunerCents };

public:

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

    // Written by the audio thread, read by getTailLengthSeconds on any host thread.
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<bool> windowReloadRequested { false };
    std::atomic<int> requestedAmpProfile { 0 };
    std::atomic<bool> stereoReloadRequested { false };
    // Set by a state restore or a reset; the audio thread's next chunk starts every setting at its target.
    std::atomic<bool> settingsRestored { false };

public:
    juce::AudioProcessorValueTreeState valueTreeState;

    // Preset hand-over. The host's state calls and these share one lock, so a host saving the project
    // on its own thread never sees the live tree half replaced or half renamed. Any thread.

    // "zalmorCurrentPresetName" on the live tree: the preset the state last came from or was saved as.
    void setCurrentPresetName (const juce::String& name);
    juce::String getCurrentPresetName() const;

    // Every parameter's value flushed into the tree, then a deep copy of it.
    juce::ValueTree copyParameterState();

    // Makes a preset document the parameter state under the name given: only documents whose root is
    // "PARAMS" are taken (false, nothing changed, for anything else). The older layouts are migrated, a
    // value that is not a finite number reads as the parameter's default, and parameters the document
    // does not name keep their values; MIDI bindings and the custom response stay.
    bool applyPresetState (const juce::ValueTree& document, const juce::String& name);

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

    //==============================================================================
    // Transpose, pedals, pedal gate and effects: the modules the chain drives, and the raw values
    // that feed them.
    std::unique_ptr<zalmor::dsp::TransposeShifter> transposeShifter;
    zalmor::dsp::PedalBoard pedalBoard;
    zalmor::dsp::FxRack fxRack;
    zalmor::dsp::PedalGate pedalGate;

    // Per pedal in board order: the on switch, then its controls in its update's order (null past the last).
    std::array<std::array<std::atomic<float>*, 1 + zalmor::parameters::maxPedalControls>, zalmor::dsp::numPedals>
        pedalControlValues {};
    // "fx1On", "fx1Time", "fx1Feedback", "fx1Tone", "fx1Mix".
    std::array<std::atomic<float>*, 5> echoValues {};
    // "fx2On", "fx2Decay", "fx2Tone", "fx2Blend", "fx2Type".
    std::array<std::atomic<float>*, 5> chamberValues {};
    std::atomic<float>* contourOnValue = nullptr;
    std::array<std::atomic<float>*, zalmor::dsp::ContourEq::numBands> contourBandValues {};

    void cacheModuleValues();
    int transposeSemitones() const noexcept;
    void prepareModules (double newSampleRate, int block);
    void resetModules();
    void updatePedalParameters();
    void updateEchoParameters();
    void updateChamberParameters();
    void updateContourParameters();
    void runTranspose (juce::AudioBuffer<float>& chunk, int processed, int n);
    void runPedals (juce::AudioBuffer<float>& chunk, int processed, int n, bool gateOn);
    void runEffects (juce::AudioBuffer<float>& chunk);

    // Lets the chain tests look at the modules' inputs; it changes nothing.
    friend struct ModuleWiringInspector;
    //==============================================================================

    // Held around every read or replacement of the live tree that the preset code or the host makes.
    juce::CriticalSection stateLock;

    // Capture windows. publishedWindow is the only window pointer both threads touch: the message thread
    // keeps it alive through publishedWindowOwner (and then the retired list) until the audio thread has
    // acknowledged a later generation, so the audio thread can take it without locks or waiting.
    std::atomic<AmpModelWindow*> publishedWindow { nullptr };
    std::shared_ptr<AmpModelWindow> publishedWindowOwner; // message side, under publishLock
    juce::CriticalSection publishLock;
    std::shared_ptr<AmpModelWindow> currentWindow, pendingWindow; // audio thread
    std::array<float, 3> windowWeights { 0.0f, 1.0f, 0.0f };
    std::atomic<std::uint64_t> windowGeneration { 0 };
    std::atomic<std::uint64_t> acknowledgedGeneration { 0 };
    struct RetiredWindow
    {
        std::uint64_t generation;
        std::shared_ptr<AmpModelWindow> window;
    };
    juce::CriticalSection retireLock;
    std::vector<RetiredWindow> retiredWindows;
    zalmor::ModelStreamSource modelStreamSource { zalmor::openEmbeddedModelStream };

    // The paths that skip the captures ("bypass", "ampbypass", the host's bypass) are held back by the
    // reported latency, so a host's compensation holds whatever is switched. Each line is fed while its
    // path is not taken, so switching over continues from the audio that just went by.
    zalmor::dsp::CompensationDelay bypassDelay, ampBypassDelay, hostBypassDelay;

    // Gains reached at the end of the previous chunk, where the next ramp starts.
    float inputGain = 1.0f;
    float preGain = 1.0f;
    float outputGain = 1.0f;
    float modelTrimGain = 1.0f;
    zalmor::DecibelGainCache inputGainCache, preGainCache, outputGainCache, modelTrimCache, cabinetTrimCache;

    // The first noise gate, configured again only when its threshold or the rate moved.
    dsp::noise_gate::Trigger gateTrigger;
    dsp::noise_gate::Gain gateGain;
    float lastGateThresholdDb = 1000.0f;
    double lastGateSampleRate = 0.0;
    std::vector<double*> channelPointers;
    std::vector<std::vector<double>> gateScratch;

    // Raw "gate" in dB as both gates use it: within -100..0, -100 when the host left it non-finite.
    float gateThresholdDb() const noexcept;
    void configureFirstGate();
    void prepareFirstGate (int block);
    void releaseFirstGate();
    void runFirstGate (juce::AudioBuffer<float>& chunk, int processed, int n);

    // Tone stack, voicing and loudness compensation.
    zalmor::ToneStack toneStack;

    // One-channel sum fed to the captures when they run in mono.
    juce::AudioBuffer<float> monoWorkBuffer;

    // Boost halves around the captures, their work buffer, the gliding amount and the dry/boosted mix.
    std::array<zalmor::dsp::BoostStage, 2> boostStages;
    juce::AudioBuffer<float> boostWorkBuffer;
    float smoothedBoost = 0.0f;
    float boostMix = 0.0f;

    // Per-entry scratch for the mixer and the alignment-delay histories (left, right) of every step.
    std::array<juce::AudioBuffer<float>, 3> slotScratch;
    float alignmentHistory[2][9][zalmor::kMaxAlignmentDelay] {};

    zalmor::dsp::AmpModelSlotArray ampSlots, ampSlotsRight;

    // Which slot pair runs each window entry, and which networks each slot pair last ran.
    std::array<int, 3> slotMap { 0, 1, 2 };
    const nam::DSP* slotModels[2][3] {};

    int currentProfile = -1;
    std::atomic<bool> ampBankFlag { false }, ampBoostFlag { false }; // as last read on the message thread

    double sampleRate = 44100.0;
    int maxBlockSize = 512;

    // Window crossfade: 0 idle, 1 fading out, 2 fading in.
    int windowFadeState = 0;
    float windowFadeGain = 1.0f;
    int windowFadeCounter = 0;
    int windowFadeLength = 512;

    friend class AmpModelMixer;
    friend struct AmpWindowProbe; // tests look inside

    // Audio-thread parts of the capture windows and the amplifier section.
    void updateAmpModelWindow (float gain, bool silent) noexcept;
    void adoptDirectly (const std::shared_ptr<AmpModelWindow>& window, float gain) noexcept;
    bool adoptSeamlessly (const std::shared_ptr<AmpModelWindow>& window) noexcept;
    void assignSlotsToWindow (const AmpModelWindow& window) noexcept;
    void setModelTrimWithoutRamp (const AmpModelWindow& window, float gain) noexcept;
    void processWindowCrossfade (juce::AudioBuffer<float>& chunk, int numChannels, float gain) noexcept;
    void clearAlignmentHistories() noexcept;
    bool runsTrueStereo (int processed) const noexcept;
    void processAmplifierSection (juce::AudioBuffer<float>& chunk, int processed, float windowGain, bool& monoCopy) noexcept;
    void processBoostHalf (juce::AudioBuffer<float>& chunk, int processed, bool trueStereo, bool pre, float mixTarget) noexcept;
    void loadRightModelsIfMissing();
    std::shared_ptr<AmpModelWindow> loadPublishedWindow() const;
    bool wantsRightModels() const;
    void dropAllWindows();

public:
    // Cabinet impulse responses.
    // Loads the user's response file (at most 4 s) into a new engine and makes it the custom response;
    // false, with nothing changed, when the file cannot be read. Any thread but the audio thread.
    bool loadCustomImpulseResponse (const juce::File& file);

    // An engine holding the embedded response of that name ("CAB1.wav" .. "CAB3.wav"), or empty when it
    // is unknown or does not decode. Message thread, prepare.
    std::shared_ptr<zalmor::ConvolutionEngine> loadBuiltInImpulseResponse (const juce::String& name);

    // The user's engine and the full path of its file (kept, and saved, even when the file is gone).
    std::atomic<std::shared_ptr<zalmor::ConvolutionEngine>> customImpulseResponse;
    zalmor::GuardedString customIrPath;

private:
    void prepareCabinet();
    void releaseCabinet();
    // Prepare, after the gains: the switch idle on the current choice and the trim set without ramp.
    void resetCabinetSwitch (float gain) noexcept;
    // Audio thread: the cabinet stage of one chunk on its first numChannels channels.
    void processCabinet (juce::AudioBuffer<float>& chunk, int numChannels, float windowGain, bool ampRuns) noexcept;
    // The output trim (linear) for the response heard, the capture bank and boost and the gain.
    float cabinetTrimTarget (int response, bool bank, bool boost, float gain, bool ampRuns) noexcept;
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
    friend struct CabinetTrimProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZALMORAudioProcessor)
};

// The value text of "transpose": +7 st, 0 st, -5 st.
juce::String transposeValueText (int value, int maximumStringLength);
