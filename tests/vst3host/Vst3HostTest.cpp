// Loads the VST3 bundle the build produced, the way a host does, and drives it: identity,
// parameters, buses, latency, audio and a state round trip through the host-side interfaces.
#include "tests/support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const juce::File bundle (ZALMOR_VST3_BUNDLE);
        ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override { instance.reset(); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

TEST_F (Vst3Host, ReportsIdentityParametersAndBuses)
{
    EXPECT_EQ (description.name, "ZALMOR");
    EXPECT_EQ (description.manufacturerName, "Veldra Sound");
    EXPECT_EQ (description.version, "2.5");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;

    EXPECT_EQ (instance->getName(), "ZALMOR");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    // The wrapper adds a bypass parameter of its own and one parameter per MIDI controller and
    // channel (hosts deliver controllers that way, and MIDI learn needs them); ours are the 98 of the layout.
    int ours = 0;
    for (auto* parameter : instance->getParameters())
        if (parameter != instance->getBypassParameter() && ! parameter->getName (100).startsWith ("MIDI CC"))
            ++ours;
    EXPECT_EQ (ours, 98);
    EXPECT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_NE (findParameter (*instance, "Gain"), nullptr);
    EXPECT_NE (findParameter (*instance, "Chamber Shimmer"), nullptr);

    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (instance->checkBusesLayoutSupported ({ { Set::mono() }, { Set::stereo() } }));
    EXPECT_TRUE (instance->checkBusesLayoutSupported ({ { Set::mono() }, { Set::mono() } }));
    EXPECT_FALSE (instance->checkBusesLayoutSupported ({ { Set::stereo() }, { Set::mono() } }));
}

TEST_F (Vst3Host, ProcessesAudioAndReportsLatencyPerRate)
{
    struct RateCase
    {
        double rate;
        int latency;
    };
    // At 48 kHz the captures run directly and only their own delay counts; elsewhere the resamplers around
    // them delay the audio too.
    for (const auto& c : { RateCase { 48000.0, 10 }, RateCase { 44100.0, 36 }, RateCase { 96000.0, 68 } })
    {
        instance->setRateAndBufferSizeDetails (c.rate, 256);
        instance->prepareToPlay (c.rate, 256);
        // The wrapper tells the host about a latency change through the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 50; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto noise = zalmor::testing::noise (0.5f, 256, static_cast<unsigned> (2 * block + channel));
                buffer.copyFrom (channel, 0, noise.data(), 256);
            }
            instance->processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));
        }
        EXPECT_EQ (instance->getLatencySamples(), c.latency) << c.rate;
        instance->releaseResources();
    }
}

TEST_F (Vst3Host, StateRoundTripsThroughTheBlob)
{
    auto* gain = findParameter (*instance, "Gain");
    auto* gate = findParameter (*instance, "Gate");
    auto* shimmer = findParameter (*instance, "Chamber Shimmer");
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (gate, nullptr);
    ASSERT_NE (shimmer, nullptr);

    gain->setValueNotifyingHost (0.25f);
    gate->setValueNotifyingHost (0.8f);
    shimmer->setValueNotifyingHost (1.0f);

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 8u);

    gain->setValueNotifyingHost (0.9f);
    gate->setValueNotifyingHost (0.1f);
    shimmer->setValueNotifyingHost (0.0f);

    instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_NEAR (gain->getValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (gate->getValue(), 0.8f, 1.0e-4f);
    EXPECT_NEAR (shimmer->getValue(), 1.0f, 1.0e-4f);

    juce::MemoryBlock again;
    instance->getStateInformation (again);
    EXPECT_EQ (saved, again);
}
} // namespace
