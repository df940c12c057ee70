// The host saves the project on its own thread while the editor applies and saves presets on the
// message thread. Built once more under ThreadSanitizer (tests/tsan/run.sh), which must report nothing.
#include "editor/PresetManager.h"
#include "editor/PresetMenu.h"

#include "tests/presets/PresetTestSupport.h"

#include <atomic>
#include <thread>

namespace
{
// One thread plays the host and serialises the processor's state without pause, while the test
// thread applies, saves, reloads, steps and restores presets on the same processor. The host
// thread only counts what it sees, in atomics, and the test thread judges the counts after the
// join.
TEST (PresetConcurrency, ApplyAndSaveWhileTheHostSavesState)
{
    zalmor::testing::TemporaryHome home;
    ZALMORAudioProcessor processor;
    zalmor::FactoryPresetCatalogue catalogue;
    zalmor::PresetManager manager (processor, catalogue);
    ASSERT_EQ (manager.ensurePresetFolder(), zalmor::PresetFolder::Status::ready);
    const auto hostBlob = zalmor::testing::hostState (processor);

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, unreadable { 0 };
    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
            // Fewer children than parameters would mean that the state was caught half replaced,
            // so that counts as unreadable too.
            if (xml == nullptr || ! xml->hasTagName ("PARAMS") || xml->getNumChildElements() < processor.getParameters().size())
                unreadable.fetch_add (1);
            saves.fetch_add (1);
        }
    });
    // Waits for the first save, so the rounds cannot finish before the host thread has started.
    while (saves.load() == 0)
        std::this_thread::yield();

    const auto ids = catalogue.getNumPresets();
    for (int round = 0; round < 120; ++round)
    {
        manager.handlePresetMenuResult (zalmor::presetMenuIds::firstFactoryPreset + round % ids, {});
        // Only three names are used, so from the fourth round on each save replaces an existing
        // file.
        const auto request = manager.prepareSave ("Take " + juce::String (round % 3));
        EXPECT_TRUE (manager.savePresetToFile (request.name, request.file));
        EXPECT_EQ (manager.loadUserPresetFile (request.file.getFullPathName()), zalmor::PresetLoad::applied);
        manager.stepPreset (round % 2 == 0);
        if (round % 10 == 0)
        {
            manager.handlePresetMenuResult (zalmor::presetMenuIds::defaultPreset, {});
            processor.setStateInformation (hostBlob.getData(), static_cast<int> (hostBlob.getSize()));
        }
        manager.restoreCurrentPreset();
    }
    // Read before the stop flag is set, so saves made afterwards do not count. More than one is
    // required, because the first was already waited for.
    const int savedWhileApplying = saves.load();
    stop.store (true);
    host.join();

    EXPECT_EQ (unreadable.load(), 0);
    EXPECT_GT (savedWhileApplying, 1);
}
} // namespace
