/*
 * Works out where the response dialog opens, creates it, and checks the file it returns.
 */
#include "editor/ImpulseResponseChooser.h"

#include "processor/PlatformFolders.h"

namespace zalmor::editor
{
juce::File impulseResponseChooserStart (const juce::String& storedPath)
{
    if (storedPath.isEmpty())
        return {};
    // Tested before a juce::File is built, since that constructor expects an absolute path.
    if (! juce::File::isAbsolutePath (storedPath))
        return zalmor::platform::documentsFolder();
    return juce::File (storedPath).getParentDirectory();
}

std::unique_ptr<juce::FileChooser> makeImpulseResponseChooser (const juce::File& start)
{
    return std::make_unique<juce::FileChooser> ("Load impulse response", start, impulseResponsePatterns);
}

bool isChosenImpulseResponse (const juce::File& result)
{
    // A cancelled dialog yields an empty File, which is refused here.
    return result != juce::File() && result.existsAsFile();
}
} // namespace zalmor::editor
