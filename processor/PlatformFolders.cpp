/*
 * Builds the preset paths on JUCE's special locations; each call asks the system afresh, and
 * getChildFile only composes a path without creating anything.
 */
#include "processor/PlatformFolders.h"

namespace zalmor::platform
{
juce::File documentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File presetFolder()
{
    return documentsFolder().getChildFile ("ZALMOR").getChildFile ("Presets");
}

juce::File fallbackPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("ZALMOR").getChildFile ("Presets");
}
} // namespace zalmor::platform
