// The editor's one typeface family: the design's Arial where it exists, else its metric twin,
// else JUCE's default.

#include "editor/FontFamily.h"

#include <gtest/gtest.h>

using namespace zalmor::editor;

TEST (FontFamily, PrefersArialThenLiberationSansThenTheDefault)
{
    const juce::String fallback = juce::Font::getDefaultSansSerifFontName();
    struct Case
    {
        juce::StringArray installed;
        juce::String expected;
    };
    const Case cases[] = {
        { { "DejaVu Sans", "Liberation Sans", "Arial" }, "Arial" },
        { { "arial" }, "Arial" },
        { { "DejaVu Sans", "Liberation Sans" }, "Liberation Sans" },
        { { "DejaVu Sans", "Liberation Sans Narrow" }, fallback },
        { {}, fallback },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseFontFamily (c.installed, fallback), c.expected) << c.installed.joinIntoString (", ");
}

TEST (FontFamily, TheSystemHasOneOfThePreferredFamilies)
{
    // CI installs fonts-liberation, so the editor never falls back to an unrelated face there.
    const auto& family = editorFontFamily();
    EXPECT_TRUE (family == "Arial" || family == "Liberation Sans") << family;
    EXPECT_EQ (editorFont (20.0f).getTypefaceName(), family);
}
