// The embedded captures themselves: every window of every bank builds from them and plays.
#include "ProbeCaptures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Two bits of the group index choose the bank and the boost: group 2 (binary 10) is the plain bank
// with boost on. An incomplete bank is skipped in the playing part but still fails the test at the
// end, so the complete ones get checked either way.
TEST (EmbeddedCaptures, EveryWindowOfEveryBankBuildsAndPlays)
{
    // Banks whose nine captures are not all embedded yet are left out, and the test says so.
    juce::StringArray missing;
    bool complete[4] {};
    for (int group = 0; group < 4; ++group)
    {
        complete[group] = true;
        for (int step = 1; step <= 9; ++step)
        {
            const auto name = juce::String (zalmor::captureBaseName ((group & 1) != 0, (group & 2) != 0))
                              + juce::String::formatted ("%02d.nam", step);
            // The stream is dropped at once; only its existence counts. The step is padded to two
            // digits, so step 7 asks for a name ending in "07.nam".
            if (zalmor::openEmbeddedModelStream (name) == nullptr)
            {
                missing.add (name);
                complete[group] = false;
            }
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ZALMORAudioProcessor processor;
    probe::LogCapture log;
    AmpWindowProbe inside { processor };

    for (int group = 0; group < 4; ++group)
    {
        if (! complete[group])
            continue;
        probe::setParameter (processor, "ampBank", (group & 1) != 0 ? 1.0f : 0.0f);
        probe::setParameter (processor, "ampBoost", (group & 2) != 0 ? 1.0f : 0.0f);
        // Starting in the window of steps 1-2-3 means that gains 5 and 8 below each need a new
        // one.
        probe::setParameter (processor, "ampProfile", 2.0f);
        processor.prepareToPlay (48000.0, 256);
        ASSERT_NE (inside.published(), nullptr) << group;

        // Windows 1-2-3, 4-5-6 and 7-8-9 hold all nine steps of the bank.
        for (float gain : { 5.0f, 8.0f })
        {
            probe::setParameter (processor, "ampProfile", gain);
            // Runs a pending asynchronous update on this thread, so the window can be read on the
            // next line without a message loop.
            processor.handleUpdateNowIfNeeded();
            const auto w = inside.published();
            ASSERT_EQ (w->profile, static_cast<int> (gain)) << group;
            EXPECT_EQ (w->bank, (group & 1) != 0);
            EXPECT_EQ (w->boost, (group & 2) != 0);
        }

        // Once adopted, a guitar-like tone comes out finite and audible.
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        double t = 0.0, energy = 0.0;
        bool finite = true;
        for (int b = 0; b < 60; ++b)
        {
            for (int k = 0; k < 256; ++k, t += 1.0 / 48000.0)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, k, static_cast<float> (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)));
            processor.processBlock (buffer, midi);
            for (int k = 0; k < 256; ++k)
            {
                finite = finite && std::isfinite (buffer.getSample (0, k));
                // The first 40 blocks (10240 samples, about 213 ms) are left out of the energy,
                // which leaves 5120 samples. The threshold of 1e-3 over those is an RMS of about
                // 0.00044.
                if (b >= 40)
                    energy += buffer.getSample (0, k) * buffer.getSample (0, k);
            }
        }
        EXPECT_TRUE (finite) << group;
        EXPECT_GT (energy, 1.0e-3) << group;
        processor.releaseResources();
    }
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (missing.isEmpty()) << "not embedded: " << missing.joinIntoString (" ");
}
} // namespace
