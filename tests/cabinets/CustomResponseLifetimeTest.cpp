// The user's response inside the processor: loading, what prepare and release do with the engines,
// replaced engines freed on the message side only after the audio thread has moved on, and loads and
// saves from several threads at once.
#include "processor/PluginProcessor.h"

#include "TestWavFiles.h"

#include <gtest/gtest.h>

#include <thread>

// Opens the processor's retired list and cabinet stage to the tests. Calling freeAcknowledged by
// hand lets a test choose the moment of the message side's clean-up and look at the list before
// and after it.
struct CabinetProbe
{
    static size_t retired (ZALMORAudioProcessor& p) { return p.retiredCustomEngines.size(); }
    static void freeAcknowledged (ZALMORAudioProcessor& p) { p.retiredCustomEngines.freeAcknowledged(); }
    static bool hasBuiltIn (ZALMORAudioProcessor& p, int n) { return p.cabinetStage.hasEngine (n); }
};

namespace
{
class CustomResponse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        first = zalmor::testing::writeWav (folder.getChildFile ("first.wav"), 2, 48000, 3000, zalmor::testing::cabinetLike);
        second = zalmor::testing::writeWav (folder.getChildFile ("second one.wav"), 1, 44100, 2000, zalmor::testing::cabinetLike);
    }

    // Silence is enough, since these tests need blocks to pass and do not judge the sound. The
    // buffers are local, so the helper can also run on another thread.
    void play (int blocks = 1)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    }

    // Declared before the processor and so destroyed after it: the folder outlives everything that
    // may refer to its files. The reference below needs scratch to exist first.
    zalmor::testing::ScratchFolder scratch { "zalmor-custom-ir-" };
    const juce::File& folder = scratch.folder;
    juce::File first, second;
    ZALMORAudioProcessor processor;
};

// Runs without prepareToPlay, so a load has to work on an unprepared processor too. Comparing
// pointers shows that the very same engine stayed, not an equal one built again.
TEST_F (CustomResponse, AFailedLoadChangesNothing)
{
    ASSERT_TRUE (processor.loadCustomImpulseResponse (first));
    const auto engine = processor.customImpulseResponse.load();
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (processor.customIrPath.get(), first.getFullPathName());

    const auto garbage = folder.getChildFile ("garbage.aif");
    garbage.replaceWithText ("FORM nonsense");
    // A file that does not exist, a folder in place of a file, and text that merely begins like an
    // AIFF.
    for (const auto& file : { folder.getChildFile ("missing.wav"), folder, garbage })
    {
        EXPECT_FALSE (processor.loadCustomImpulseResponse (file));
        EXPECT_EQ (processor.customImpulseResponse.load(), engine);
        EXPECT_EQ (processor.customIrPath.get(), first.getFullPathName());
    }
}

TEST_F (CustomResponse, PrepareLoadsBuiltInsAndASavedPathReleaseKeepsTheCustomOne)
{
    // Sets the path alone, with no engine behind it, so prepareToPlay has to read the file itself.
    processor.customIrPath.set (first.getFullPathName()); // as a restore before the first prepare leaves it
    processor.prepareToPlay (48000.0, 512);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE (CabinetProbe::hasBuiltIn (processor, n)) << n;
    const auto engine = processor.customImpulseResponse.load();
    ASSERT_NE (engine, nullptr);
    EXPECT_TRUE (CabinetProbe::hasBuiltIn (processor, 4));

    processor.releaseResources();
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE (CabinetProbe::hasBuiltIn (processor, n)) << n;
    EXPECT_EQ (processor.customImpulseResponse.load(), engine);

    // Prepared again without reading the file: it is gone by now.
    first.deleteFile();
    // Both rate and block size change, yet the engine object must stay the same. With the file
    // deleted, it could not be loaded again.
    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (processor.customImpulseResponse.load(), engine);
    // These blocks hold 512 samples, twice the 256 just prepared, so the processor also has to
    // cope with more than was announced.
    play (4);
}

TEST_F (CustomResponse, AReplacedEngineIsFreedOnlyAfterTheAudioThreadLetGo)
{
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (processor.loadCustomImpulseResponse (first));
    play();
    // A weak pointer, because a shared one held here would keep the engine alive and expired()
    // could never become true.
    std::weak_ptr<zalmor::ConvolutionEngine> old = processor.customImpulseResponse.load();

    ASSERT_TRUE (processor.loadCustomImpulseResponse (second));
    // No block has run since the replacement, so the audio thread has acknowledged nothing and
    // this call must leave the old engine on the list.
    CabinetProbe::freeAcknowledged (processor);
    EXPECT_FALSE (old.expired()) << "freed while the audio thread may still be using it";
    EXPECT_EQ (CabinetProbe::retired (processor), 1u);

    // One block is enough for the audio thread to acknowledge the change; the retired list still
    // holds the engine until the next clean-up.
    play();
    // The audio thread has moved to the new engine, but it never holds the last reference itself.
    EXPECT_FALSE (old.expired());
    CabinetProbe::freeAcknowledged (processor);
    EXPECT_TRUE (old.expired());
    EXPECT_EQ (CabinetProbe::retired (processor), 0u);
}

// Bypass and tuner keep the cabinet from running, but processBlock must acknowledge the
// replacement all the same, or retired engines would pile up for as long as either is on.
TEST_F (CustomResponse, ReplacedEnginesGoEvenWhileTheCabinetDoesNotRun)
{
    for (const char* id : { "bypass", "tunerActive" })
    {
        // A fresh processor for each mode, so that bypass is not still on when the tuner is tried.
        ZALMORAudioProcessor p;
        if (juce::String (id) == "bypass")
            p.valueTreeState.getParameter ("bypass")->setValueNotifyingHost (1.0f);
        else
            p.tunerActive = true;
        p.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (p.loadCustomImpulseResponse (first));
        std::weak_ptr<zalmor::ConvolutionEngine> old = p.customImpulseResponse.load();
        ASSERT_TRUE (p.loadCustomImpulseResponse (second));

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock (buffer, midi);
        CabinetProbe::freeAcknowledged (p);
        EXPECT_TRUE (old.expired()) << id;
    }
}

TEST_F (CustomResponse, LoadsAndSavesFromSeveralThreadsAtOnce)
{
    processor.prepareToPlay (48000.0, 512);
    auto* irChoice = processor.valueTreeState.getParameter ("irChoice");
    // Selects the custom slot, so the audio thread is using the very engines that the loaders
    // replace.
    irChoice->setValueNotifyingHost (irChoice->convertTo0to1 (4.0f));

    std::atomic<bool> stop { false };
    std::thread audio ([&] { while (! stop) play(); });
    const auto loader = [&] (const juce::File& file)
    {
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE (processor.loadCustomImpulseResponse (file));
    };
    std::thread a (loader, first), b (loader, second);
    std::thread saver ([&]
    {
        for (int i = 0; i < 20; ++i)
        {
            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
            ASSERT_NE (xml, nullptr);
            const auto path = xml->getStringAttribute ("customIrPath");
            // Empty is allowed, because a save may come before the first load has finished.
            // Otherwise the path must be one of the two in full, never a mixture.
            EXPECT_TRUE (path.isEmpty() || path == first.getFullPathName() || path == second.getFullPathName()) << path;
        }
    });
    // The loaders and the saver end by themselves, but the audio thread loops until stop is set,
    // so it is joined last and blocks keep running throughout the loads.
    a.join();
    b.join();
    saver.join();
    stop = true;
    audio.join();

    const auto path = processor.customIrPath.get();
    EXPECT_TRUE (path == first.getFullPathName() || path == second.getFullPathName());
    // Acknowledges the last replacement, which may have come after the audio thread's final block.
    // That thread has been joined, so processBlock is never entered twice at once.
    play();
    CabinetProbe::freeAcknowledged (processor);
    EXPECT_EQ (CabinetProbe::retired (processor), 0u);
}
} // namespace
