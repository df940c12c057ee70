// Preparing sizes everything the audio path needs; releasing frees it again.
#include "processor/PluginProcessor.h"

void ZALMORAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    const int block = std::max (1, samplesPerBlock);
    sampleRate = newSampleRate;
    maxBlockSize = block;

    prepareCabinet();

    inputGain = inputGainCache.getGain (inputValue->load());
    preGain = preGainCache.getGain (preValue->load());
    outputGain = outputGainCache.getGain (outputValue->load() + 4.667f);

    updateDspParameters();
}

void ZALMORAudioProcessor::releaseResources()
{
    stopTimer();
    releaseCabinet();
}
