// The editor polling the processor on the message thread while the audio thread plays, tunes and
// learns MIDI bindings: the tuner flag and results, the meters and the learn hand-over cross threads
// here. Built once more under ThreadSanitizer (tests/tsan/run.sh), which must report nothing.

#include "support/EditorTestSupport.h"

#include <atomic>
#include <thread>

TEST (EditorConcurrency, PollsTheProcessorWhileTheAudioThreadPlaysTunesAndLearns)
{
    zalmor::testing::HeadlessEditor h;
    auto& processor = h.processor();
    auto& editor = h.editor();
    constexpr int block = 128;
    processor.setPlayConfigDetails (2, 2, 48000.0, block);
    processor.prepareToPlay (48000.0, block);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::Random random (7);
        double phase = 0.0;
        while (! stop.load())
        {
            for (int i = 0; i < block; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 110.0 / 48000.0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.3f * static_cast<float> (std::sin (phase)) + 0.01f * (random.nextFloat() - 0.5f));
            juce::MidiBuffer midi;
            if (blocks.load() % 50 == 25)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 20 + blocks.load() % 7, 64), 3);
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();

    for (int tick = 0; tick < 300; ++tick)
    {
        if (tick % 40 == 0)
            processor.tunerActive = ! processor.tunerActive.load();
        if (tick % 25 == 0)
            processor.midiMappings.learnRequest.exchange (processor.midiMappings.entryForParameterId ("gate"));
        h.clock.advance (16.0);
        editor.timerCallback();
        // The tuner display polls the published frequency on its own timer while it is shown.
        if (auto* tuner = dynamic_cast<zalmor::editor::RackTunerComponent*> (EditorTestAccess::rackTuner (editor)))
            if (tuner->isVisible())
                tuner->timerCallback();
        zalmor::testing::pumpMessages (1);
    }
    stop.store (true);
    audio.join();
    processor.releaseResources();

    EXPECT_GT (blocks.load(), 300);
}
