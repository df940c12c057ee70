/*
 * Picks one installed typeface family for the process and builds the editor's fonts from it.
 */
#include "editor/FontFamily.h"

namespace zalmor::editor
{
juce::String chooseFontFamily (const juce::StringArray& installedFamilies, const juce::String& fallbackFamily)
{
    // Case is ignored in the match, but the spelling returned is the one listed here.
    for (const char* preferred : { "Arial", "Liberation Sans" })
        if (installedFamilies.contains (preferred, true))
            return preferred;
    return fallbackFamily;
}

const juce::String& editorFontFamily()
{
    // Initialised on the first call, so families installed later go unnoticed.
    static const juce::String family = chooseFontFamily (juce::Font::findAllTypefaceNames(),
                                                         juce::Font::getDefaultSansSerifFontName());
    return family;
}

juce::Font editorFont (float height, int styleFlags)
{
    return juce::Font (editorFontFamily(), height, styleFlags);
}
} // namespace zalmor::editor
