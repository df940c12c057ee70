// Cabinet impulse responses: loading the built-in and custom responses into convolution engines,
// handing the custom engine to the audio thread and retiring the engines it replaces.
#include "processor/PluginProcessor.h"

#include "processor/GainCurves.h"
#include "processor/ImpulseResponses.h"

namespace
{
// Level of each built-in response while the amplifier does not run, and its offset against the first.
constexpr float responseBaseDb[4] = { 0.0f, -6.674398f, -6.385673f, -6.342528f };
constexpr float responseOffsetDb[4] = { 0.0f, 0.0f, -0.3f, -0.35f };
} // namespace

std::shared_ptr<zalmor::ConvolutionEngine> ZALMORAudioProcessor::loadBuiltInImpulseResponse (const juce::String& name)
{
    // Decoded here, so a response that does not decode leaves its slot empty instead of an engine that
    // silently passes the signal through.
    auto response = zalmor::decodeBuiltInImpulseResponse (name);
    if (! response)
        return {};

    return zalmor::makeConvolutionEngine (std::move (response->buffer), response->sampleRate, convolutionRate.load(),
                                          convolutionBlockSize.load());
}

bool ZALMORAudioProcessor::loadCustomImpulseResponse (const juce::File& file)
{
    auto response = zalmor::readImpulseResponseFile (file);
    if (! response)
        return false;

    const juce::ScopedLock loading (customLoadLock);
    auto engine = zalmor::makeConvolutionEngine (std::move (response->buffer), response->sampleRate, convolutionRate.load(),
                                                 convolutionBlockSize.load());

    customIrPath.set (file.getFullPathName());
    auto replaced = customImpulseResponse.exchange (engine);
    customEngineForAudio.store (engine.get(), std::memory_order_release);
    const auto generation = customEngineGeneration.fetch_add (1, std::memory_order_acq_rel) + 1;
    retiredCustomEngines.retire (std::move (replaced), generation);
    retiredCustomEngines.freeAcknowledged();
    return true;
}

void ZALMORAudioProcessor::refreshCustomEngineForAudio() noexcept
{
    // Generation first: the pointer read after it is that generation's engine or a newer one.
    const auto generation = customEngineGeneration.load (std::memory_order_acquire);
    cabinetStage.setCustomEngine (customEngineForAudio.load (std::memory_order_acquire));
    acknowledgedCustomGeneration.store (generation, std::memory_order_release);
}

void ZALMORAudioProcessor::prepareCabinet()
{
    convolutionRate.store (sampleRate);
    convolutionBlockSize.store (std::max (1, maxBlockSize));

    std::array<std::shared_ptr<zalmor::ConvolutionEngine>, 3> builtIns;
    for (int n = 1; n <= 3; ++n)
        builtIns[static_cast<size_t> (n - 1)] = loadBuiltInImpulseResponse ("CAB" + juce::String (n) + ".wav");
    cabinetStage.prepare (std::move (builtIns));

    bool haveCustom = false;
    {
        const juce::ScopedLock loading (customLoadLock);
        if (auto custom = customImpulseResponse.load())
        {
            custom->prepare (sampleRate, std::max (1, maxBlockSize));
            haveCustom = true;
        }
    }
    if (! haveCustom)
        if (const auto path = customIrPath.get(); path.isNotEmpty() && juce::File::isAbsolutePath (path))
            loadCustomImpulseResponse (juce::File (path));

    // The audio thread is stopped: nothing it held can still be in use.
    refreshCustomEngineForAudio();
    retiredCustomEngines.freeAll();
}

void ZALMORAudioProcessor::releaseCabinet()
{
    cabinetStage.release();
    refreshCustomEngineForAudio();
    retiredCustomEngines.freeAll();
}

float ZALMORAudioProcessor::cabinetTrimTarget (int response, bool bank, bool boost, float gain, bool ampRuns) noexcept
{
    const int j = juce::jlimit (0, 4, response);
    float curve = 0.0f;
    if (j != zalmor::CabinetStage::customResponse)
        curve = ampRuns ? zalmor::cabinetCurveDb (j, bank, boost, gain) : responseBaseDb[j];

    float level = 0.0f;
    if (j == 0)
        level = -6.5f;
    else if (j != zalmor::CabinetStage::customResponse)
        level = zalmor::cabinetLevelDb (zalmor::captureGroup (bank, boost), gain) + responseOffsetDb[j] - 6.6f;

    float target = cabinetTrimCache.getGain (level + curve);
    if (ampRuns && j <= 3)
        target *= cabinetStage.trimFactor (bank, j);
    return target;
}

void ZALMORAudioProcessor::resetCabinetSwitch (float gain) noexcept
{
    const int choice = zalmor::CabinetStage::choiceIndex (irChoiceValue->load());
    const bool enabled = irEnableValue->load() > 0.5f;
    const int response = enabled && cabinetStage.hasEngine (choice) ? choice : 0;
    const bool ampRuns = ampBypassValue->load() <= 0.5f && currentWindow != nullptr;
    cabinetStage.resetSwitch (choice, enabled, cabinetTrimTarget (response, ampBankFlag.load(), ampBoostFlag.load(), gain, ampRuns));
}

void ZALMORAudioProcessor::processCabinet (juce::AudioBuffer<float>& chunk, int numChannels, float windowGain, bool ampRuns) noexcept
{
    refreshCustomEngineForAudio();

    const int response = cabinetStage.beginChunk (chunk.getNumSamples(), irChoiceValue->load (std::memory_order_relaxed),
                                                  irEnableValue->load (std::memory_order_relaxed) > 0.5f);

    // Bank and boost are the window's own while one exists, else the switches.
    const bool bank = currentWindow != nullptr ? currentWindow->bank : ampBankValue->load (std::memory_order_relaxed) > 0.5f;
    const bool boost = currentWindow != nullptr ? currentWindow->boost : ampBoostValue->load (std::memory_order_relaxed) > 0.5f;
    cabinetStage.process (chunk, numChannels, cabinetTrimTarget (response, bank, boost, windowGain, ampRuns));
}
