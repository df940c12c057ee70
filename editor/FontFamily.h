#pragma once

// The one typeface family the editor writes its texts in. The design names Arial, which Linux
// systems rarely have; Liberation Sans has the same metrics, and JUCE's default sans-serif is the
// last resort. Resolved once per process. Message thread.

#include <juce_graphics/juce_graphics.h>

namespace zalmor::editor
{
// The first of "Arial", "Liberation Sans" that is installed, else the fallback family.
juce::String chooseFontFamily (const juce::StringArray& installedFamilies, const juce::String& fallbackFamily);

// chooseFontFamily over the system's families, asked once.
const juce::String& editorFontFamily();

// A font of the editor's family at a height in pixels.
juce::Font editorFont (float height, int styleFlags = juce::Font::plain);
} // namespace zalmor::editor
