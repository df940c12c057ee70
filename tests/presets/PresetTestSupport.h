#pragma once

// What the preset tests share: a home folder of their own (the documents folder follows HOME), files
// written byte for byte, and the processor's state as the host would save it.
#include "processor/PluginProcessor.h"
#include "tests/support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zalmor::testing
{
class TemporaryHome
{
public:
    TemporaryHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("zalmor-presets-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
        folder.deleteRecursively();
    }

    const juce::File& get() const noexcept { return folder; }
    juce::File presetFolder() const { return folder.getChildFile ("Documents/ZALMOR/Presets"); }

private:
    juce::File folder;
    juce::String previous;
};

inline juce::File writeFile (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    out.write (bytes.data(), bytes.size());
    return file;
}

inline juce::MemoryBlock hostState (ZALMORAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// A small state document naming a few parameters.
inline std::string presetDocument (const std::string& children, const std::string& root = "PARAMS")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + children + "</" + root + ">\n";
}
} // namespace zalmor::testing
