// The main of every test program built on a layer: one JUCE session from the first test to the last,
// as in a host. The message manager exists, so timers and asynchronous updates work, and everything
// JUCE deletes at shutdown is gone before the leak detector counts at exit.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI session;
    return RUN_ALL_TESTS();
}
