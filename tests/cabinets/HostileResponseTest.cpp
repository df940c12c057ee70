// Hostile response files fed to the real processor the two ways they arrive: chosen as the custom
// response, or named by the "customIrPath" of a restored project. Each is refused within a second,
// the response and path playing before stay, and the output stays finite.
#include "processor/PluginProcessor.h"

#include "TestWavFiles.h"
#include "tests/support/ProcessorTestSupport.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>

namespace
{
// A complete file held in memory, with the description that names it in failure messages and to
// the watchdog.
struct HostileFile
{
    const char* what;
    juce::MemoryBlock bytes;
};

std::vector<HostileFile> hostileFiles()
{
    // 200 samples of 16 bits, the largest 199 * 97 = 19303, which still fits a short. The last row
    // declares these bytes as float.
    juce::MemoryOutputStream pcm;
    for (int i = 0; i < 200; ++i)
        pcm.writeShort (static_cast<short> (i * 97));

    // One bad value among 400 ordinary ones, so looking at the first few samples would not find
    // it.
    std::vector<float> withNaN (400, 0.01f);
    withNaN[17] = std::numeric_limits<float>::quiet_NaN();

    // The rows go wrong in different places: channel counts in the header, sample values, and a
    // format tag that contradicts the sample size. 3e38 is still a finite float, but adding two
    // such samples overflows to infinity, so a test for finite input alone would let it through.
    return {
        { "a 70-byte WAV whose channel count reads as negative", zalmor::testing::wavWithNegativeChannelCount() },
        { "a WAV of 2881 channels of 16 bits", zalmor::testing::makeWav (2881, 48000, 1, zalmor::testing::cabinetLike) },
        { "a 90-byte AIFF of 3000 channels", zalmor::testing::makeRawAiff (3000, 16, 48000.0, 1, juce::MemoryBlock (36, true)) },
        { "a float WAV with one NaN", zalmor::testing::makeFloatWav (1, 48000, withNaN) },
        { "a float WAV of 3e38 samples", zalmor::testing::makeFloatWav (2, 48000, std::vector<float> (400, 3e38f)) },
        { "a WAV tagged float over 16-bit data", zalmor::testing::makeRawWav (3, 1, 48000, 16, pcm.getMemoryBlock()) },
    };
}

double secondsSince (double startMs) { return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0; }

class HostileResponses : public ::testing::Test
{
protected:
    // Leaves a good response loaded, selected and already played. Every test then compares against
    // this engine, so a refusal has something to preserve.
    void SetUp() override
    {
        good = zalmor::testing::writeWav (folder.getChildFile ("good.wav"), 2, 48000, 3000, zalmor::testing::cabinetLike);

        processor.prepareToPlay (48000.0, 256);
        zalmor::testing::setParameter (processor, "irChoice", 4.0f);
        zalmor::testing::setParameter (processor, "irenable", 1.0f);
        ASSERT_TRUE (processor.loadCustomImpulseResponse (good));
        engine = processor.customImpulseResponse.load();
        ASSERT_NE (engine, nullptr);
        expectFiniteOutput ("the good response");
    }

    // Plays noise through the custom response, then a built-in one, then the custom one again.
    void expectFiniteOutput (const juce::String& after)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (3);
        // Going to a built-in response and back makes the custom engine be taken up anew, so
        // trouble that appears only on a switch is caught too.
        for (float choice : { 4.0f, 1.0f, 4.0f })
        {
            zalmor::testing::setParameter (processor, "irChoice", choice);
            // 24 blocks of 256 are 6144 samples, enough for the switch and for the whole 3000-tap
            // response to sound.
            for (int block = 0; block < 24; ++block)
            {
                zalmor::testing::fillNoise (buffer, random, 0.5f);
                processor.processBlock (buffer, midi);
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i))) << "after " << after;
            }
        }
    }

    // The path is passed in because the two ways differ: a refused choice keeps the good file's
    // path, while a restored project keeps the one it names. The engine must be the same in both.
    void expectUnchanged (const juce::String& after, const juce::String& path)
    {
        EXPECT_EQ (processor.customImpulseResponse.load(), engine) << after;
        EXPECT_EQ (processor.customIrPath.get(), path) << after;
        expectFiniteOutput (after);
    }

    // Starts from the processor's own saved state and changes just the path, so the restore is
    // ordinary in every other respect.
    juce::MemoryBlock stateNaming (const juce::File& file)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
        xml->setAttribute ("customIrPath", file.getFullPathName());
        blob.reset();
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        return blob;
    }

    zalmor::testing::ScratchFolder scratch { "zalmor-hostile-ir-" };
    const juce::File& folder = scratch.folder;
    juce::File good;
    ZALMORAudioProcessor processor;
    // Holding a reference keeps the good engine's address from being reused, so an equal pointer
    // really means the same engine.
    std::shared_ptr<zalmor::ConvolutionEngine> engine;
};

TEST_F (HostileResponses, ChosenAsTheCustomResponseAreRefusedAndChangeNothing)
{
    for (const auto& hostile : hostileFiles())
    {
        // Each round overwrites the same file, so a refusal has to come from the contents and not
        // from the name.
        const auto file = zalmor::testing::writeFile (folder.getChildFile ("hostile.wav"), hostile.bytes);
        const zalmor::testing::Watchdog watchdog (hostile.what);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (processor.loadCustomImpulseResponse (file)) << hostile.what;
        // Checked before the playback below, so the second covers the load alone.
        EXPECT_LT (secondsSince (start), 1.0) << hostile.what;
        expectUnchanged (hostile.what, good.getFullPathName());
    }
}

// A restore differs from a choice in one respect: the path changes although the load is refused.
// The good engine therefore has to survive every row while the processor already names another
// file.
TEST_F (HostileResponses, NamedByARestoredProjectAreRefusedAndOnlyTheirPathIsKept)
{
    for (const auto& hostile : hostileFiles())
    {
        // The .aif name is used for every row, WAV data included, so the extension does not tell
        // what the file holds.
        const auto file = zalmor::testing::writeFile (folder.getChildFile ("shared project.aif"), hostile.bytes);
        const auto state = stateNaming (file);
        const zalmor::testing::Watchdog watchdog (hostile.what);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_LT (secondsSince (start), 1.0) << hostile.what;
        // The project keeps its reference for the next save; nothing of the file is loaded.
        expectUnchanged (hostile.what, file.getFullPathName());
    }
}

TEST_F (HostileResponses, ATwoGigabyteFileOfZerosIsRefusedInUnderASecond)
{
    const auto file = folder.getChildFile ("zeros.flac");
    ASSERT_TRUE (file.create());
    // Extends the empty file to 2^31 bytes, one more than a signed 32-bit integer can hold. The
    // added part reads as zeros without the test having to write it.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), off_t (2) << 30), 0);

    const zalmor::testing::Watchdog watchdog ("a 2 GB file of zeros");
    auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (processor.loadCustomImpulseResponse (file));
    EXPECT_LT (secondsSince (start), 1.0);
    expectUnchanged ("loading 2 GB of zeros", good.getFullPathName());

    // The same file again, now by way of a restored project. The state is built before the clock
    // restarts, so only the restore is timed.
    const auto state = stateNaming (file);
    start = juce::Time::getMillisecondCounterHiRes();
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_LT (secondsSince (start), 1.0);
    expectUnchanged ("restoring a project naming 2 GB of zeros", file.getFullPathName());
}
} // namespace
