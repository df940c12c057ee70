// The signal path of one chunk, top to bottom in the order the audio flows.
#include "processor/PluginProcessor.h"

#include "processor/GainCurves.h"
#include "processor/GainRamp.h"
#include "processor/Meters.h"
#include "processor/RawValues.h"

#include <algorithm>
#include <cmath>

namespace
{
// At the end of every chunk that has a window, on every path: the audio thread is done with older ones.
struct WindowAcknowledgement
{
    ZALMORAudioProcessor& processor;
    ~WindowAcknowledgement() { processor.acknowledgeCurrentWindow(); }
};

using zalmor::isOn;
using zalmor::valueOf;

void sanitiseInput (float* samples, int n) noexcept
{
    constexpr float limit = 256.0f; // 48 dB above full scale: far beyond any real input
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        samples[i] = std::isfinite (x) ? std::clamp (x, -limit, limit) : 0.0f;
    }
}
} // namespace

void ZALMORAudioProcessor::processSignalChain (juce::AudioBuffer<float>& chunk)
{
    using namespace zalmor;

    // Denormals flushed for the whole chunk; the previous state comes back on every path.
    const juce::ScopedNoDenormals noDenormals;

    const int n = chunk.getNumSamples();
    const int chunkChannels = chunk.getNumChannels();
    const int inputChannels = getTotalNumInputChannels();
    const int processed = std::min (chunkChannels, inputChannels > 0 ? inputChannels : chunkChannels);

    // Channels the input does not feed start silent.
    for (int channel = processed; channel < chunkChannels; ++channel)
        chunk.clear (channel, 0, n);

    // A non-finite or absurd input sample would stay in every filter and delay line downstream;
    // it is replaced by silence or clamped, so the chain recovers as soon as the input is sane.
    for (int channel = 0; channel < processed; ++channel)
        sanitiseInput (chunk.getWritePointer (channel), n);

    // Switches of this chunk.
    const bool bypass = isOn (bypassValue);
    const bool gateOn = valueOf (gateBypassValue) < 0.5f;

    // Nothing to process.
    if (processed < 1)
    {
        chunk.clear();
        inputMeterLeft.store (0.0f, std::memory_order_relaxed);
        inputMeterRight.store (0.0f, std::memory_order_relaxed);
        outputMeterLeft.store (0.0f, std::memory_order_relaxed);
        outputMeterRight.store (0.0f, std::memory_order_relaxed);
        return;
    }

    // Capture window: take a newly published one, at once while the amplifier is silent.
    const float gain = clampGain (valueOf (ampProfileValue));
    const bool ampBypass = isOn (ampBypassValue);
    const bool tunerMode = tunerActive.load (std::memory_order_relaxed);
    updateAmpModelWindow (gain, ampBypass || bypass || tunerMode);
    const WindowAcknowledgement acknowledgement { *this };
    const float windowGain = currentWindow != nullptr ? clampGainToWindow (*currentWindow, gain) : gain;

    // Target gains.
    const float inputTarget = inputGainCache.getGain (valueOf (inputValue));
    const float outputTarget = outputGainCache.getGain (valueOf (outputValue) + 4.667f);

    // Parameters into the modules; a restored state starts at its settings.
    updateDspParameters();
    if (settingsRestored.exchange (false, std::memory_order_acq_rel))
        startSettingsAtTargets();

    const auto updateInputMeters = [&]
    {
        const double chunkSeconds = n / std::max (sampleRate, 1.0);
        inputPeakDbLeft = meters::decayingPeakDb (inputPeakDbLeft, meters::absolutePeak (chunk.getReadPointer (0), n), chunkSeconds);
        inputMeterLeft.store (meters::meterPositionFromDb (inputPeakDbLeft), std::memory_order_relaxed);
        const float rightPeak = chunkChannels > 1 ? meters::absolutePeak (chunk.getReadPointer (1), n) : 0.0f;
        inputPeakDbRight = meters::decayingPeakDb (inputPeakDbRight, rightPeak, chunkSeconds);
        inputMeterRight.store (meters::meterPositionFromDb (inputPeakDbRight), std::memory_order_relaxed);
    };

    const auto updateOutputMeters = [&]
    {
        const float left = meters::peakToMeterPosition (meters::absolutePeak (chunk.getReadPointer (0), n));
        const float right = chunkChannels > 1 ? meters::peakToMeterPosition (meters::absolutePeak (chunk.getReadPointer (1), n)) : 0.0f;
        outputMeterLeft.store (meters::outputBallistics (outputMeterLeft.load (std::memory_order_relaxed), left), std::memory_order_relaxed);
        outputMeterRight.store (meters::outputBallistics (outputMeterRight.load (std::memory_order_relaxed), right), std::memory_order_relaxed);
    };

    // Tuner mode: analyse, keep the input meters alive, output silence.
    if (tunerMode)
    {
        tunerDetector.analyse (chunk.getArrayOfReadPointers(), processed, n, tunerResults);
        updateInputMeters();
        outputMeterLeft.store (outputMeterLeft.load (std::memory_order_relaxed) * 0.9f, std::memory_order_relaxed);
        outputMeterRight.store (outputMeterRight.load (std::memory_order_relaxed) * 0.9f, std::memory_order_relaxed);
        chunk.clear();
        // What the lines held is from before the tuner; after it the paths start from silence.
        bypassDelay.reset();
        ampBypassDelay.reset();
        return;
    }

    // Outside tuner mode the published pitch reads as nothing, and the next tuner chunk starts afresh.
    tunerDetector.restart (tunerResults);

    // Input gain.
    for (int channel = 0; channel < processed; ++channel)
        applyGainRamp (chunk.getWritePointer (channel), n, inputGain, inputTarget);
    inputGain = inputTarget;

    // Transpose; switched off it keeps running until its fade is done.
    runTranspose (chunk, processed, n);

    // Input meters.
    updateInputMeters();

    // First noise gate.
    if (gateOn)
        runFirstGate (chunk, processed, n);

    // Bypass: nothing after the first gate runs, and the signal comes out as late as through the amplifier.
    if (bypass)
    {
        bypassDelay.process (chunk.getArrayOfWritePointers(), processed, n);
        if (processed == 1 && chunkChannels == 2)
            chunk.copyFrom (1, 0, chunk, 0, 0, n);
        updateOutputMeters();
        return;
    }
    bypassDelay.push (chunk.getArrayOfReadPointers(), processed, n);

    // Pedals inside their gate; "pedalbypass" only fades them out.
    runPedals (chunk, processed, n, gateOn);

    // From here on a mono input travels on channel 0 alone until it is copied to channel 1.
    bool monoCopy = processed == 1 && chunkChannels == 2;

    // Amplifier: pre gain, boost, captures, voicing and tone, level trims. Without it the pedals' output
    // is held back as the captures would hold it.
    if (! ampBypass && currentWindow != nullptr)
    {
        ampBypassDelay.push (chunk.getArrayOfReadPointers(), processed, n);
        processAmplifierSection (chunk, processed, windowGain, monoCopy);
    }
    else
    {
        ampBypassDelay.process (chunk.getArrayOfWritePointers(), processed, n);
        clearAlignmentHistories();
    }

    // Window crossfade: out, swap in silence, in.
    if (windowFadeState != 0 && ! ampBypass && currentWindow != nullptr)
        processWindowCrossfade (chunk, monoCopy ? 1 : chunkChannels, gain);

    // Cabinet: the chosen response with its switch fades and output trim.
    processCabinet (chunk, monoCopy ? 1 : chunkChannels, windowGain, ! ampBypass && currentWindow != nullptr);

    // A result computed on one channel is copied to the second.
    if (monoCopy && chunkChannels == 2)
        chunk.copyFrom (1, 0, chunk, 0, 0, n);

    // Echo, chamber and contour always run; "fxbypass" only fades them out.
    runEffects (chunk);

    // Output gain and meters.
    for (int channel = 0; channel < chunkChannels; ++channel)
        applyGainRamp (chunk.getWritePointer (channel), n, outputGain, outputTarget);
    outputGain = outputTarget;
    updateOutputMeters();
}

//==============================================================================
// Transpose, pedals and effects inside the chain.

void ZALMORAudioProcessor::runTranspose (juce::AudioBuffer<float>& chunk, int processed, int n)
{
    if (transposeShifter == nullptr)
        return;
    transposeShifter->setSemitones (transposeSemitones());
    transposeShifter->setEnabled (isOn (transposeOnValue));
    transposeShifter->process (chunk.getArrayOfWritePointers(), std::min (chunk.getNumChannels(), processed), n);
}

void ZALMORAudioProcessor::runPedals (juce::AudioBuffer<float>& chunk, int processed, int n, bool gateOn)
{
    // Cleared after the update switched them on, so every pedal fades out while the board runs it.
    const bool pedalsBypassed = isOn (pedalBypassValue);
    bool anyEnabled = false;
    for (int index = 0; index < zalmor::dsp::numPedals; ++index)
    {
        auto* pedal = pedalBoard.pedal (index);
        if (pedalsBypassed)
            pedal->enabled = false;
        anyEnabled = anyEnabled || pedal->enabled;
    }

    // The same threshold as the first gate; closing waits for a level about 8 dB lower.
    pedalGate.openThreshold = std::pow (10.0f, 0.05f * gateThresholdDb());
    pedalGate.closeThreshold = 0.4f * pedalGate.openThreshold;
    pedalGate.active = gateOn && ! pedalsBypassed && anyEnabled;

    pedalGate.computeGains (chunk, n);
    if (processed < chunk.getNumChannels())
    {
        // A mono input: the second channel is silent here and replaced by a copy of the first after the
        // cabinet, so the pedals run on the first alone.
        juce::AudioBuffer<float> fed (chunk.getArrayOfWritePointers(), processed, n);
        pedalBoard.process (fed);
    }
    else
        pedalBoard.process (chunk);
    pedalGate.applyGains (chunk, n);
}

void ZALMORAudioProcessor::runEffects (juce::AudioBuffer<float>& chunk)
{
    auto& echo = fxRack.echo;
    auto& chamber = fxRack.chamber;

    // Cleared after the update switched them on, so each fades out while still running.
    if (isOn (fxBypassValue))
    {
        echo.enabled = false;
        chamber.enabled = false;
        fxRack.contour.enabled = false;
    }

    // Stereo widening needs two channels; the first chunk after a reset starts at the target.
    const bool twoChannels = chunk.getNumChannels() > 1;
    echo.stereo = twoChannels && isOn (fxEchoStereoValue);
    echo.spreadTarget = echo.stereo && echo.pingPong ? 1.0f : 0.0f;
    if (! echo.spreadInitialised)
    {
        echo.spreadCurrent = echo.spreadTarget;
        echo.spreadInitialised = true;
    }

    chamber.widthTarget = twoChannels && isOn (fxChamberStereoValue) ? 1.0f : 0.0f;
    if (! chamber.widthInitialised)
    {
        chamber.widthCurrent = chamber.widthTarget;
        chamber.widthInitialised = true;
    }

    echo.process (chunk);
    chamber.process (chunk);
    fxRack.contour.process (chunk);
}
