/*
 * Reads a capture by name through the caller's stream source, parses it, cuts a container down to
 * one model and builds a network from the result. The load functions run that path in order:
 * document, normalised JSON, then createNamDsp, which first makes sure the library is set up.
 * Exceptions pass up from the helpers and are caught only in the two load functions, so a missing
 * capture ends quietly while a broken one is logged. The only state kept between calls is the
 * library's one-time setup.
 */
#include "processor/NamModelLoader.h"

#include "EmbeddedAssets.h"
#include "NAM/activations.h"
#include "NAM/get_dsp.h"
#include "NAM/slimmable.h"

#include <cmath>
#include <mutex>

namespace zalmor
{
namespace
{
std::unique_ptr<juce::InputStream> streamOverResource (const juce::String& resourceName)
{
    int size = 0;
    const char* data = zalmor::assets::getEmbeddedResource (resourceName.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return nullptr;
    // The stream reads the embedded bytes in place (false means no copy), so it never owns or
    // frees them.
    return std::make_unique<juce::MemoryInputStream> (data, static_cast<size_t> (size), false);
}

// Reads and parses one capture; throws on unreadable or too deeply nested JSON. Null document when
// the stream is missing.
bool readModelDocument (const ModelStreamSource& source, const juce::String& name, nlohmann::json& document)
{
    // An empty source function counts as a missing capture. On false the document is left as it
    // was and the callers return without logging.
    auto stream = source ? source (name) : nullptr;
    if (stream == nullptr)
        return false;
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);
    document = normaliseModelJson (nam::parseModelJson ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }));
    return true;
}

void logLoadFailure (const juce::String& name, const juce::String& reason)
{
    juce::Logger::writeToLog ("ZALMOR NAM load failed for " + name + ": " + reason);
}
} // namespace

void prepareNeuralLibrary()
{
    static std::once_flag once;
    // If the setup throws, call_once leaves the flag unset and the next call tries again.
    std::call_once (once,
                    []
                    {
                        nam::registerAllArchitectures();
                        nam::activations::Activation::enable_fast_tanh();
                    });
}

std::unique_ptr<juce::InputStream> openEmbeddedModelStream (const juce::String& name)
{
    // Resource names hold underscores for dots and hyphens, so "amp05.nam" is looked up as
    // "amp05_nam".
    if (name.endsWithIgnoreCase (".nam"))
        return streamOverResource (name.replaceCharacter ('.', '_').replaceCharacter ('-', '_'));

    for (const char* cabinet : { "CAB1.wav", "CAB2.wav", "CAB3.wav" })
        if (name == cabinet)
            return streamOverResource (name.replaceCharacter ('.', '_'));

    return nullptr;
}

nlohmann::json normaliseModelJson (const nlohmann::json& document)
{
    // The object test must come first, because value() throws on any other JSON type. A missing
    // architecture compares as null and so returns the document unchanged.
    if (! document.is_object() || document.value ("architecture", nlohmann::json()) != "SlimmableContainer")
        return document;

    const auto config = document.find ("config");
    if (config == document.end() || ! config->is_object())
        return document;
    const auto submodels = config->find ("submodels");
    if (submodels == config->end() || ! submodels->is_array() || submodels->empty())
        return document;

    // Points into the caller's document, so nothing is copied until the choice is made. Malformed
    // entries are skipped, and on equal max_value the earlier entry wins: 0.5, 0.25, 0.25 picks
    // the second.
    const nlohmann::json* smallest = nullptr;
    double smallestValue = 0.0;
    for (const auto& entry : *submodels)
    {
        if (! entry.is_object())
            continue;
        const auto maxValue = entry.find ("max_value");
        const auto model = entry.find ("model");
        if (maxValue == entry.end() || ! maxValue->is_number() || model == entry.end() || ! model->is_object())
            continue;
        const double value = maxValue->get<double>();
        if (smallest == nullptr || value < smallestValue)
        {
            smallest = &*model;
            smallestValue = value;
        }
    }

    if (smallest == nullptr)
        return document;

    auto result = *smallest;
    // The submodel's own values win; the container's only fill gaps.
    for (const char* key : { "sample_rate", "metadata" })
        if (! result.contains (key) && document.contains (key))
            result[key] = document[key];
    return result;
}

std::shared_ptr<nam::DSP> createNamDsp (const nlohmann::json& config, double sampleRate, int blockSize)
{
    prepareNeuralLibrary();

    nam::DspLoadOptions options;
    options.prewarm = false;
    std::shared_ptr<nam::DSP> network = nam::get_dsp (config, options);
    if (network == nullptr)
        throw std::runtime_error ("the model could not be created");

    // 0.0 asks for the smallest size; networks that are not slimmable give a null cast and skip
    // this.
    if (auto* slimmable = dynamic_cast<nam::SlimmableModel*> (network.get()))
        slimmable->SetSlimmableSize (0.0);
    // Has to precede Reset, which would otherwise prewarm the network.
    network->SetPrewarmOnReset (false);

    // The networks always run at 48 kHz; the slot resamples around them.
    if (sampleRate > 0.0 && blockSize > 0)
    {
        // Rounded up so the model buffer holds a whole host block: 512 samples at 96 kHz give 256,
        // at 44.1 kHz 557.3 becomes 558. Blocks under 64 are raised to 64.
        const double modelBlock = std::ceil (blockSize * 48000.0 / std::max (sampleRate, 1.0));
        network->Reset (48000.0, std::max (64, static_cast<int> (modelBlock)));
    }
    return network;
}

bool loadNamModelPair (const ModelStreamSource& source, const juce::String& name, double sampleRate, int blockSize,
                       std::shared_ptr<nam::DSP>& model, std::shared_ptr<nam::DSP>& modelRight, bool stereo)
{
    // Cleared before loading, so the caller's earlier networks are let go even when this load
    // fails.
    model.reset();
    modelRight.reset();

    try
    {
        nlohmann::json document;
        if (! readModelDocument (source, name, document))
            return false;
        model = createNamDsp (document, sampleRate, blockSize);
        // Parsed once but built twice, so each channel has its own network. If this one throws,
        // the handlers also drop the left one, and no half pair is returned.
        if (stereo)
            modelRight = createNamDsp (document, sampleRate, blockSize);
    }
    catch (const std::exception& e)
    {
        logLoadFailure (name, e.what());
        model.reset();
        modelRight.reset();
    }
    catch (...)
    {
        logLoadFailure (name, "unknown exception");
        model.reset();
        modelRight.reset();
    }
    return model != nullptr || modelRight != nullptr;
}

std::shared_ptr<nam::DSP> loadNamModel (const ModelStreamSource& source, const juce::String& name, double sampleRate,
                                        int blockSize)
{
    try
    {
        nlohmann::json document;
        if (! readModelDocument (source, name, document))
            return nullptr;
        return createNamDsp (document, sampleRate, blockSize);
    }
    catch (const std::exception& e)
    {
        logLoadFailure (name, e.what());
    }
    catch (...)
    {
        logLoadFailure (name, "unknown exception");
    }
    return nullptr;
}
} // namespace zalmor
