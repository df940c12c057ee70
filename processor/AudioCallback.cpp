// The audio callback: cuts the host's block into chunks of at most the prepared size and two
// channels, and splits it at MIDI messages that can move a parameter.
#include "processor/PluginProcessor.h"

#include <algorithm>

namespace
{
struct SubBlockRenderer
{
    int& position;
    ZALMORAudioProcessor& processor;
    juce::AudioBuffer<float>& buffer;
    int maxChunk;

    void renderUntil (int end)
    {
        const int channels = std::min (buffer.getNumChannels(), 2);
        while (position < end)
        {
            const int n = std::min (end - position, std::max (1, maxChunk));
            // Refers to the host's memory; the channel pointers live inside the chunk object.
            juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, position, n);
            processor.processSignalChain (chunk);
            position += n;
        }
    }
};
} // namespace

void ZALMORAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    int position = 0;
    SubBlockRenderer renderer { position, *this, buffer, maxBlockSize };
    const int numSamples = buffer.getNumSamples();

    // The host's bypass plays the input as late as this path would; it continues from here when switched on.
    {
        const bool monoInput = getTotalNumInputChannels() == 1;
        const int channels = std::min (buffer.getNumChannels(), 2);
        if (channels > 0)
        {
            const float* input[2] = { buffer.getReadPointer (0), buffer.getReadPointer (monoInput || channels < 2 ? 0 : 1) };
            hostBypassDelay.push (input, monoInput ? 2 : channels, numSamples);
        }
    }

    // Taken up (and acknowledged) every block, so replaced custom engines can be freed even while
    // the chain stops short of the cabinet (bypass, tuner).
    refreshCustomEngineForAudio();

    // MIDI control is sample-accurate: the audio is rendered up to each message that can move a
    // parameter, then the message is applied. Unbound traffic neither splits the block nor reaches
    // the registry.
    for (const auto event : midi)
    {
        if (event.numBytes < 1 || event.numBytes > 3)
            continue;

        const juce::MidiMessage message (event.data, event.numBytes, event.samplePosition);
        const int key = zalmor::midiMappingKey (message);
        if (key == 0)
            continue;
        if (midiMappings.learnRequest.load (std::memory_order_relaxed) < 0 && ! midiMappings.isKeyBound (key))
            continue;

        // An event out of order renders nothing more and takes effect at once.
        const int end = event.samplePosition >= position ? std::min (event.samplePosition, numSamples) : position;
        renderer.renderUntil (end);
        midiMappings.handleMidiMessage (message);
    }

    renderer.renderUntil (numSamples);
    midi.clear();
}

void ZALMORAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int inputChannels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    for (int channel = inputChannels; channel < getTotalNumOutputChannels() && channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() > 1 && buffer.getNumSamples() > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    // As late as the processed signal, so switching the host's bypass keeps the host's compensation right.
    hostBypassDelay.process (buffer.getArrayOfWritePointers(), std::min (buffer.getNumChannels(), 2), buffer.getNumSamples());
}
