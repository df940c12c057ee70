#include "processor/PlatformFolders.h"

namespace zalmor::platform
{
juce::File documentsFolder()
{
    auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (documents.getFullPathName().isNotEmpty() && documents.isDirectory())
        return documents;
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

juce::File userPresetFolder()
{
    auto folder = documentsFolder().getChildFile ("ZALMOR").getChildFile ("Presets");
    if (folder.isDirectory() || folder.createDirectory().wasOk())
        return folder;

    auto fallback = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ZALMOR").getChildFile ("Presets");
    fallback.createDirectory();
    return fallback;
}
} // namespace zalmor::platform
