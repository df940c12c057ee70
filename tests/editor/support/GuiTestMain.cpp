// One JUCE GUI session for the whole test program: the message manager, the desktop and the
// image cache live from the first test to the last, as they do in a host.

#include "X11Windows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    zalmor::testing::x11::tolerateProtocolErrors();
    const juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
