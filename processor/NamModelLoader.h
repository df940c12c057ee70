#pragma once

// Turning a capture file into ready-to-run networks: finding its bytes, parsing the JSON, reducing a
// container to its smallest model and creating the network for the fixed 48 kHz model rate.
// Message thread only (parsing and network creation allocate and take tens of milliseconds).

#include "NAM/dsp.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace zalmor
{
// Where capture bytes come from: a stream over the named file, or null when there is none.
using ModelStreamSource = std::function<std::unique_ptr<juce::InputStream> (const juce::String& name)>;

// A stream over an embedded capture ("amp05.nam") or built-in cabinet ("CAB1.wav"), without copying.
std::unique_ptr<juce::InputStream> openEmbeddedModelStream (const juce::String& name);

// A container of several sizes becomes its smallest model (carrying the rate and metadata over).
nlohmann::json normaliseModelJson (const nlohmann::json& document);

// One network from its parsed document, reset for the model rate and a block of blockSize host samples.
// Throws what the neural library throws.
std::shared_ptr<nam::DSP> createNamDsp (const nlohmann::json& config, double sampleRate, int blockSize);

// Both networks of one capture (the right one only when stereo). Failures are logged and leave both
// empty; returns whether any network was made.
bool loadNamModelPair (const ModelStreamSource& source, const juce::String& name, double sampleRate, int blockSize,
                       std::shared_ptr<nam::DSP>& model, std::shared_ptr<nam::DSP>& modelRight, bool stereo);

// One network of one capture; empty (and logged) on failure, empty without a log line when missing.
std::shared_ptr<nam::DSP> loadNamModel (const ModelStreamSource& source, const juce::String& name, double sampleRate,
                                        int blockSize);

// Registers the architectures and switches the library to its fast tanh, once per process, so that
// every network is built with the same activation.
void prepareNeuralLibrary();
} // namespace zalmor
