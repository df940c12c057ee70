// Preparing sizes everything the audio path needs and builds the first capture window, so the audio
// callback never allocates; releasing frees it again. Neither runs while processBlock runs.
#include "processor/PluginProcessor.h"

#include "processor/GainCurves.h"

#include "NAM/activations.h"

#include <algorithm>

void ZALMORAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    const int block = std::max (1, samplesPerBlock);
    sampleRate = newSampleRate;
    maxBlockSize = block;

    // Amplifier slots; every slot starts without a capture.
    for (size_t s = 0; s < zalmor::dsp::AmpModelSlotArray::size(); ++s)
    {
        ampSlots[s].prepare (sampleRate, block);
        ampSlotsRight[s].prepare (sampleRate, block);
    }
    slotMap = { 0, 1, 2 };
    for (auto& row : slotModels)
        std::fill (std::begin (row), std::end (row), nullptr);

    prepareModules (newSampleRate, block);

    // The amplifier path's delay (the resampler around the networks and the captures' own) is what the
    // host is told; every path around the captures is held back as much.
    const int latency = zalmor::amplifierPathLatency (ampSlots[0].exactLatency, sampleRate);
    if (latency != getLatencySamples())
        setLatencySamples (latency);
    for (auto* line : { &bypassDelay, &ampBypassDelay, &hostBypassDelay })
        line->prepare (latency);

    toneStack.prepare (sampleRate);

    const float gain = zalmor::clampGain (ampProfileValue->load());
    const int step = zalmor::profileFromGain (gain);
    requestedAmpProfile.store (step);
    ampBankFlag.store (ampBankValue->load() > 0.5f);
    ampBoostFlag.store (ampBoostValue->load() > 0.5f);

    dropAllWindows();
    windowGeneration.store (0);
    acknowledgedGeneration.store (0);

    // Every network, the first window's included, is built with the fast tanh.
    zalmor::prepareNeuralLibrary();
    nam::activations::Activation::enable_fast_tanh();

    if (auto window = buildAmpModelWindow (step, ampBankFlag.load(), ampBoostFlag.load(), wantsRightModels(), nullptr))
    {
        window->generation = ++windowGeneration;
        {
            const juce::ScopedLock lock (publishLock);
            publishedWindowOwner = window;
            publishedWindow.store (window.get(), std::memory_order_release);
        }
        currentWindow = window;
        assignSlotsToWindow (*window);
        windowWeights = zalmor::computeProfileWeights (*window, gain);
    }
    currentProfile = step;

    prepareCabinet();

    // Work buffers, all sized from the same block as the chunks.
    monoWorkBuffer.setSize (1, block);
    for (auto& stage : boostStages)
        stage.prepare (sampleRate, block);
    boostWorkBuffer.setSize (2, block); // both channels of true stereo
    smoothedBoost = 0.0f;
    boostMix = 0.0f;
    clearAlignmentHistories();
    for (auto& scratch : slotScratch)
        scratch.setSize (1, block);

    windowFadeLength = std::max (64, static_cast<int> (0.012 * sampleRate));
    windowFadeGain = 1.0f;
    windowFadeCounter = 0;
    windowFadeState = 0;
    pendingWindow.reset();

    tunerDetector.prepare (sampleRate);
    tunerResults.publishNothing();

    if (currentWindow == nullptr)
        modelTrimGain = modelTrimCache.getGain (zalmor::ampModelLevelDb (ampBankFlag.load(), ampBoostFlag.load(), gain) - 2.3f);
    resetCabinetSwitch (gain);

    prepareFirstGate (block);

    updateDspParameters();
    startSettingsAtTargets();
}

void ZALMORAudioProcessor::reset()
{
    // The host may call this from any thread between blocks; the audio thread does the work.
    settingsRestored.store (true, std::memory_order_release);
}

void ZALMORAudioProcessor::releaseResources()
{
    stopTimer();
    releaseFirstGate();

    dropAllWindows();
    resetModules();
    releaseCabinet();

    monoWorkBuffer.setSize (0, 0);
    for (auto& scratch : slotScratch)
        scratch.setSize (0, 0);
    clearAlignmentHistories();
}
