// Capture windows through the processor: building with reuse, publishing, adoption with and without the
// crossfade, failures, right-channel networks, and where retired networks die.
#include "ProbeCaptures.h"

#include <gtest/gtest.h>

#include "processor/GainCurves.h"

#include <cmath>
#include <thread>

namespace
{
// Plays both threads by hand on one: turn changes a parameter and lets the rebuild happen, run
// processes chunks that may adopt the result. Tests can therefore look at the state between
// publishing and adoption. The processor sits behind a pointer so that a test can call SetUp again
// and get a new one for each case.
class CaptureWindowTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    probe::CaptureSource captures;
    std::unique_ptr<ZALMORAudioProcessor> processor;
    static constexpr int block = 64;

    void SetUp() override
    {
        processor = std::make_unique<ZALMORAudioProcessor>();
        processor->setModelStreamSource (captures.source());
        set ("gatebypass", 1.0f);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->releaseResources();
    }

    // Made anew on each call, because a stored probe would keep pointing at the old processor
    // after a second SetUp.
    AmpWindowProbe inside() { return { *processor }; }

    void set (const char* id, float value) { probe::setParameter (*processor, id, value); }

    // The gain is set before prepareToPlay so that the first window is already built around it.
    // The last call then handles any update the parameter change left waiting.
    void prepare (float gain, double rate = 48000.0)
    {
        set ("ampProfile", gain);
        processor->prepareToPlay (rate, block);
        processor->handleUpdateNowIfNeeded();
    }

    // A parameter change followed by the message thread's turn.
    void turn (const char* id, float value)
    {
        set (id, value);
        processor->handleUpdateNowIfNeeded();
    }

    void run (int chunks, float level = 0.25f)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int c = 0; c < chunks; ++c)
        {
            // Refilled for every chunk, since processBlock writes its output over the input.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, block);
            processor->processBlock (buffer, midi);
        }
    }

    static std::array<int, 3> stepsOf (const zalmor::AmpModelWindow& w)
    {
        return { w.entries[0].profile, w.entries[1].profile, w.entries[2].profile };
    }
};

void expectWeights (const std::array<float, 3>& actual, std::array<float, 3> expected)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-5f) << "entry " << i;
}

TEST_F (CaptureWindowTest, PrepareBuildsTheWindowAroundTheGainAsGenerationOne)
{
    prepare (5.0f);
    prepare (5.0f); // from scratch again

    auto w = inside().published();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->generation, 1u);
    EXPECT_EQ (stepsOf (*w), (std::array<int, 3> { 4, 5, 6 }));
    EXPECT_EQ (inside().current(), w);
    EXPECT_EQ (inside().retiredCount(), 0u);
    expectWeights (inside().weights(), { 0.0f, 1.0f, 0.0f });
    // Two loads for two prepares: a new prepareToPlay reuses no networks, and the generation
    // starts again at one.
    EXPECT_EQ (captures.loadsOf ("amp05.nam"), 2);
}

TEST_F (CaptureWindowTest, TurningWithinAStepOnlyMovesTheWeights)
{
    prepare (5.0f);
    const int loadsBefore = captures.loadsOf ("amp04.nam") + captures.loadsOf ("amp05.nam") + captures.loadsOf ("amp06.nam");

    turn ("ampProfile", 5.4f);
    run (1);

    EXPECT_EQ (inside().published()->generation, 1u);
    EXPECT_EQ (inside().current()->generation, 1u);
    EXPECT_EQ (inside().fadeState(), 0);
    // 5.4 lies between steps 5 and 6, so they get 0.6 and 0.4 while step 4 is silent. The nearest
    // step is still 5, which is why the window stays 4-5-6.
    expectWeights (inside().weights(), { 0.0f, 0.6f, 0.4f });
    EXPECT_EQ (captures.loadsOf ("amp04.nam") + captures.loadsOf ("amp05.nam") + captures.loadsOf ("amp06.nam"), loadsBefore);
}

TEST_F (CaptureWindowTest, CrossingAStepReusesNetworksAndIsAdoptedWithoutAFade)
{
    prepare (5.0f);
    turn ("ampProfile", 5.4f);
    run (1);
    // This reference keeps the old window and its networks alive for the comparisons below, so it
    // has to be dropped before destruction is counted.
    auto first = inside().current();
    const auto slotsBefore = inside().slotMap();

    turn ("ampProfile", 5.6f);
    const auto second = inside().published();
    ASSERT_EQ (second->generation, 2u);
    EXPECT_EQ (stepsOf (*second), (std::array<int, 3> { 5, 6, 7 }));
    // Compared by pointer: the same network object moves one entry down, and only step 7 is loaded
    // from the source.
    EXPECT_EQ (second->entries[0].model, first->entries[1].model);
    EXPECT_EQ (second->entries[1].model, first->entries[2].model);
    EXPECT_EQ (captures.loadsOf ("amp05.nam"), 1);
    EXPECT_EQ (captures.loadsOf ("amp06.nam"), 1);
    EXPECT_EQ (captures.loadsOf ("amp07.nam"), 1);

    const int destroyedBefore = probe::counters().destroyed;
    // Holds steps 5 and 6 but deliberately not step 4, whose network must be free to die with the
    // first window.
    const auto firstSteps = std::array { first->entries[1].model, first->entries[2].model };
    run (1);
    EXPECT_EQ (inside().current(), second);
    EXPECT_EQ (inside().fadeState(), 0);
    EXPECT_EQ (inside().pending(), nullptr);
    expectWeights (inside().weights(), { 0.4f, 0.6f, 0.0f });
    EXPECT_EQ (second->entries[0].model, firstSteps[0]);
    // Steps 5 and 6 stay on the slots they were playing on.
    EXPECT_EQ (inside().slotMap()[0], slotsBefore[1]);
    // Step 6 was entry 2 and is now entry 1, so the entry index changes while the slot does not.
    EXPECT_EQ (inside().slotMap()[1], slotsBefore[2]);

    // The replaced window waits for the acknowledgement, then goes with its step-4 network only.
    first.reset();
    EXPECT_EQ (inside().retiredCount(), 1u);
    // The chunk above took up generation 2, and that acknowledgement is what allows generation 1
    // to be released.
    EXPECT_EQ (inside().acknowledged(), 2u);
    processor->releaseRetiredWindows();
    EXPECT_EQ (inside().retiredCount(), 0u);
    EXPECT_FALSE (inside().timerRunning());
    // Steps 5 and 6 live on in the second window, so just one network is destroyed.
    EXPECT_EQ (probe::counters().destroyed - destroyedBefore, 1);
}

TEST_F (CaptureWindowTest, ASeamlessAdoptionCarriesTheSoundOverWithoutAJump)
{
    // Each stand-in capture scales by its step, so the output level tells the blend that sounds.
    // No cabinet: its convolution would only blur the measurement.
    set ("irenable", 0.0f);
    prepare (5.4f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto play = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.01f, block);
        processor->processBlock (buffer, midi);
    };
    for (int k = 0; k < 400; ++k) // let the voicing filters settle on the constant input
        play();
    const float before = buffer.getSample (0, block - 1);

    turn ("ampProfile", 5.6f);
    play();
    ASSERT_EQ (inside().current()->generation, 2u);
    // The first sample after the adoption against the last one before it. Weights ramp across the
    // chunk, so at sample 0 the blend must still be 0.6 of step 5 and 0.4 of step 6.
    const float after = buffer.getSample (0, 0);
    EXPECT_NEAR (after / before, 1.0f, 0.002f);

    // Then the blend moves from 5.4 to 5.6 times the input, and the level trim with it.
    for (int k = 0; k < 400; ++k)
        play();
    // The model level trim and the no-cabinet output trim both follow the gain.
    const float trim = std::pow (10.0f, (zalmor::ampModelLevelDb (false, false, 5.6f) - zalmor::ampModelLevelDb (false, false, 5.4f)
                                         + zalmor::cabinetCurveDb (0, false, false, 5.6f) - zalmor::cabinetCurveDb (0, false, false, 5.4f))
                                            / 20.0f);
    // The blend alone raises the level by 5.6 / 5.4, about 1.037; trim adds the change of both
    // level curves, turned from decibels into a factor.
    EXPECT_NEAR (buffer.getSample (0, block - 1) / before, 5.6f / 5.4f * trim, 0.002f);
}

TEST_F (CaptureWindowTest, ManyChangesBeforeTheMessageThreadRunsMakeOneRebuild)
{
    prepare (5.0f);
    for (float gain : { 6.2f, 6.4f, 3.0f, 7.6f, 8.0f })
        set ("ampProfile", gain);
    set ("ampBoost", 1.0f);
    processor->handleUpdateNowIfNeeded();
    // The changes share one pending update, so this second call finds nothing to do and the
    // generation stays at 2.
    processor->handleUpdateNowIfNeeded();

    const auto w = inside().published();
    EXPECT_EQ (w->generation, 2u);
    EXPECT_EQ (stepsOf (*w), (std::array<int, 3> { 7, 8, 9 }));
    EXPECT_TRUE (w->boost);
    EXPECT_EQ (captures.loadsOf ("ampb08.nam"), 1);
    // Intermediate settings leave no trace: the unboosted capture of step 8 was never loaded,
    // although the gain reached 8 before the boost was switched on.
    EXPECT_EQ (captures.loadsOf ("amp08.nam"), 0);
}

TEST_F (CaptureWindowTest, AJumpFadesOutForTwelveMillisecondsSwapsAndFadesIn)
{
    prepare (2.0f);
    turn ("ampProfile", 9.0f);
    const auto target = inside().published();
    // The window stops at the top step instead of centring on 9. It shares no step with the 1-2-3
    // window that is playing.
    EXPECT_EQ (stepsOf (*target), (std::array<int, 3> { 7, 8, 9 }));

    // Nine chunks of 64 samples. After the first the gain is 1 - 64/576, about 0.889; the ninth
    // reaches zero and swaps within the same call.
    const int fadeChunks = 576 / block; // 12 ms at 48 kHz
    ASSERT_EQ (inside().fadeLength(), 576);
    for (int k = 1; k <= fadeChunks; ++k)
    {
        run (1);
        if (k < fadeChunks)
        {
            EXPECT_EQ (inside().fadeState(), 1) << k;
            EXPECT_NEAR (inside().fadeGain(), 1.0f - static_cast<float> (k * block) / 576.0f, 1e-5f) << k;
            EXPECT_EQ (inside().pending(), target);
            EXPECT_NE (inside().current(), target);
        }
    }
    EXPECT_EQ (inside().fadeState(), 2);
    EXPECT_EQ (inside().fadeGain(), 0.0f);
    EXPECT_EQ (inside().current(), target);
    EXPECT_EQ (inside().pending(), nullptr);
    // The weights are set for the new window during the swap, while nothing is audible, so the
    // fade-in starts with the final blend.
    expectWeights (inside().weights(), { 0.0f, 0.0f, 1.0f });

    for (int k = 1; k <= fadeChunks; ++k)
    {
        run (1);
        if (k < fadeChunks)
        {
            EXPECT_NEAR (inside().fadeGain(), static_cast<float> (k * block) / 576.0f, 1e-5f) << k;
        }
    }
    EXPECT_EQ (inside().fadeState(), 0);
    EXPECT_EQ (inside().fadeGain(), 1.0f);
}

TEST_F (CaptureWindowTest, BankOrBoostSwitchesCrossfadeUnlessTheAmplifierIsSilent)
{
    struct Case
    {
        const char* switchId;
        const char* silencer; // nullptr: audible; "tuner": tuner mode
    };
    const Case cases[] = { { "ampBank", nullptr },    { "ampBoost", nullptr },   { "ampBank", "bypass" },
                           { "ampBoost", "ampbypass" }, { "ampBank", "tuner" }, { "ampBoost", "bypass" } };

    for (const auto& c : cases)
    {
        // A new processor for each case, so that every one starts from generation 1 with nothing
        // silenced.
        SetUp();
        prepare (5.0f);
        // Tuner mode is a flag on the processor and not a parameter. Either way the silencer is
        // set before the switch is turned, so the next chunk already finds the amplifier silent.
        if (c.silencer != nullptr && juce::String (c.silencer) == "tuner")
            processor->tunerActive = true;
        else if (c.silencer != nullptr)
            set (c.silencer, 1.0f);

        turn (c.switchId, 1.0f);
        const auto next = inside().published();
        ASSERT_EQ (next->generation, 2u);
        run (1);

        const std::string label = std::string (c.switchId) + " / " + (c.silencer != nullptr ? c.silencer : "audible");
        if (c.silencer == nullptr)
        {
            // Audible: after one chunk the old window is still playing and the new one waits for
            // the end of the fade-out.
            EXPECT_EQ (inside().fadeState(), 1) << label;
            EXPECT_EQ (inside().pending(), next) << label;
            EXPECT_EQ (inside().current()->generation, 1u) << label;
        }
        else
        {
            // Silent: nobody could hear a jump, so the new window is current after a single chunk.
            EXPECT_EQ (inside().fadeState(), 0) << label;
            EXPECT_EQ (inside().current(), next) << label;
            EXPECT_EQ (inside().pending(), nullptr) << label;
        }
        processor->releaseResources();
    }
}

TEST_F (CaptureWindowTest, ANewerWindowReplacesThePendingOneAndOnlyItIsSwappedIn)
{
    prepare (2.0f);
    turn ("ampProfile", 9.0f);
    // Two of the nine fade-out chunks, so the window for gain 9 is still pending when the bank
    // changes.
    run (2);
    const auto older = inside().pending();
    ASSERT_NE (older, nullptr);
    ASSERT_EQ (older->generation, 2u);

    turn ("ampBank", 1.0f);
    run (1);
    const auto newer = inside().published();
    EXPECT_EQ (newer->generation, 3u);
    EXPECT_EQ (inside().pending(), newer);
    EXPECT_EQ (inside().fadeState(), 1); // the fade-out goes on

    // Three chunks have passed by now, leaving six of fade-out and nine of fade-in. The limit of
    // 40 only keeps a fade that never ends from hanging the test.
    for (int k = 0; k < 40 && inside().fadeState() != 0; ++k)
    {
        EXPECT_NE (inside().current(), older);
        run (1);
    }
    EXPECT_EQ (inside().current(), newer);
    EXPECT_TRUE (inside().current()->bank);
    EXPECT_EQ (inside().fadeState(), 0);

    processor->releaseRetiredWindows();
    // The window that was pending but never played has to leave the retired list too, not just the
    // one that was replaced while playing.
    EXPECT_EQ (inside().retiredCount(), 0u);
}

TEST_F (CaptureWindowTest, ACorruptCaptureLeavesThePreviousWindowPlayingAndLogsBothLines)
{
    captures.setCorrupt ("amp07.nam");
    prepare (5.0f);
    const auto before = inside().published();

    // Started after prepare so that it collects only the lines written by the turn below.
    probe::LogCapture log;
    turn ("ampProfile", 6.0f); // needs 5-6-7
    // One bad capture rejects the whole window, even though steps 5 and 6 were already loaded.
    EXPECT_EQ (inside().published(), before);

    ASSERT_EQ (log.lines.size(), 2);
    EXPECT_TRUE (log.lines[0].startsWith ("ZALMOR NAM load failed for amp07.nam: ")) << log.lines[0];
    // Something must follow the prefix: the line has to carry the reason for the failure.
    EXPECT_GT (log.lines[0].length(), juce::String ("ZALMOR NAM load failed for amp07.nam: ").length());
    EXPECT_EQ (log.lines[1], "ZALMOR amp window load failed for amp07.nam");

    run (1);
    EXPECT_EQ (inside().current(), before);
    EXPECT_EQ (inside().fadeState(), 0);
}

TEST_F (CaptureWindowTest, AMissingCaptureLogsOnlyTheWindowLine)
{
    captures.setMissing ("bamp03.nam");
    set ("ampBank", 1.0f);
    set ("ampProfile", 2.0f);
    probe::LogCapture log;
    // Calls prepareToPlay directly instead of the prepare helper, so the log holds just what this
    // one call writes. Gain 2 needs steps 1 to 3, which includes the missing capture.
    processor->prepareToPlay (48000.0, block);

    EXPECT_EQ (inside().published(), nullptr);
    EXPECT_EQ (log.lines, juce::StringArray ("ZALMOR amp window load failed for bamp03.nam"));

    // Without any window the amplifier is skipped and the chain still plays.
    run (2);
    EXPECT_EQ (inside().current(), nullptr);
}

TEST_F (CaptureWindowTest, RightNetworksOnlyWithStereoBusesAndTheStereoSwitch)
{
    const struct
    {
        bool stereoBuses, stereoSwitch, rightNetworks;
    } cases[] = { { true, true, true }, { true, false, false }, { false, true, false }, { false, false, false } };

    for (const auto& c : cases)
    {
        SetUp();
        // Buses and switch are both settled before prepare, because the first window already
        // decides whether right networks are loaded.
        probe::setBuses (*processor, c.stereoBuses);
        set ("stereo", c.stereoSwitch ? 1.0f : 0.0f);
        prepare (5.0f);
        const auto w = inside().published();
        ASSERT_NE (w, nullptr);
        for (const auto& entry : w->entries)
            EXPECT_EQ (entry.modelRight != nullptr, c.rightNetworks) << c.stereoBuses << c.stereoSwitch;
        // The probe is asked with the channel count that matches the buses; the answer has to
        // agree with what the window holds.
        EXPECT_EQ (inside().trueStereo (c.stereoBuses ? 2 : 1), c.rightNetworks);
        processor->releaseResources();
    }
}

TEST_F (CaptureWindowTest, TurningStereoOnRepublishesTheStepsWithRightNetworksAndOffStopsUsingThem)
{
    prepare (5.0f);
    const auto mono = inside().published();
    EXPECT_FALSE (mono->hasAllRightModels());
    EXPECT_FALSE (inside().trueStereo (2));

    turn ("stereo", 1.0f);
    const auto stereo = inside().published();
    ASSERT_EQ (stereo->generation, 2u);
    EXPECT_TRUE (stereo->hasAllRightModels());
    EXPECT_EQ (stepsOf (*stereo), stepsOf (*mono));
    // The left networks are carried over by pointer, so switching to stereo only adds the right
    // ones.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (stereo->entries[i].model, mono->entries[i].model);

    // Runs until the stereo window is taken up, whether or not that involves a fade, and gives up
    // after 40 chunks.
    for (int k = 0; k < 40 && inside().current() != stereo; ++k)
        run (1);
    EXPECT_EQ (inside().current(), stereo);
    EXPECT_TRUE (inside().trueStereo (2));

    turn ("stereo", 0.0f);
    EXPECT_EQ (inside().published(), stereo); // nothing rebuilt
    // This changes without a chunk being processed, and the current window still owns its right
    // networks.
    EXPECT_FALSE (inside().trueStereo (2));   // but the right networks stop running
}

TEST_F (CaptureWindowTest, NoNetworkIsEverDestroyedOnTheAudioThread)
{
    probe::setBuses (*processor, true);
    prepare (5.0f);
    // The counters are shared by the whole test program, so only differences count. They are read
    // after prepare, which leaves the first window's three networks out of the created figure.
    const int createdBefore = probe::counters().created;
    const int destroyedBefore = probe::counters().destroyed;

    std::atomic<bool> running { true };
    std::thread audio ([&]
                       {
                           // Marks this thread for the counters, so that a network destroyed on it
                           // can be told from one destroyed on the test's own thread.
                           probe::markAudioThread (true);
                           juce::AudioBuffer<float> buffer (2, block);
                           juce::MidiBuffer midi;
                           while (running.load())
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f, block);
                               processor->processBlock (buffer, midi);
                           }
                           probe::markAudioThread (false);
                       });

    // The fixed seed repeats the same sequence of changes, while the way the two threads
    // interleave still varies. Half of the six choices turn the gain, anywhere from 1 to 9.
    juce::Random random (42);
    for (int i = 0; i < 300; ++i)
    {
        switch (random.nextInt (6))
        {
            case 0: turn ("ampBank", random.nextBool() ? 1.0f : 0.0f); break;
            case 1: turn ("ampBoost", random.nextBool() ? 1.0f : 0.0f); break;
            case 2: turn ("stereo", random.nextBool() ? 1.0f : 0.0f); break;
            default: turn ("ampProfile", 1.0f + 8.0f * random.nextFloat()); break;
        }
        processor->releaseRetiredWindows();
        // Pauses of 0.2 to 1.7 ms let changes land at different points: during a fade, before an
        // adoption or after one.
        std::this_thread::sleep_for (std::chrono::microseconds (200 + random.nextInt (1500)));
    }

    running = false;
    // The audio thread must have ended before releaseResources, which may not run alongside
    // processBlock.
    audio.join();
    processor->releaseRetiredWindows();
    processor->releaseResources();

    EXPECT_EQ (probe::counters().destroyedOnAudioThread.load(), 0);
    // Guards against an empty success: with hardly any networks built, the zero above would prove
    // little.
    EXPECT_GT (probe::counters().created - createdBefore, 20);
    // Released: every network built here is gone, on this thread.
    EXPECT_EQ (probe::counters().destroyed - destroyedBefore,
               probe::counters().created - createdBefore + 3); // plus the first window's three
}
} // namespace
