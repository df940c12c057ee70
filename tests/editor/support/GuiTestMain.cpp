// One JUCE GUI session for the whole test program: the message manager, the desktop and the
// image cache live from the first test to the last, as they do in a host. The program gets a home
// folder of its own, since every editor that opens creates the user's preset folder there.

#include "X11Windows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("zalmor-editor-tests-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    zalmor::testing::x11::tolerateProtocolErrors();
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
