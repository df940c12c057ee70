/*
 * Draws the box and then its word, with the corner radius and font size scaled from the area's
 * height.
 */
#include "editor/widgets/ReadoutText.h"

namespace zalmor::editor
{
void drawReadoutText (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool lit, bool dim)
{
    const float h = area.getHeight();
    const float corner = 0.32f * h;

    // When both flags are set, lit outranks dim for the fill and text alphas, but the font size
    // follows dim alone.
    g.setColour (juce::Colour (lit ? 0x60FFFFFFu : (dim ? 0x10FFFFFFu : 0x28FFFFFFu)));
    g.fillRoundedRectangle (area, corner);
    g.setColour (juce::Colour (0x40000000u));
    g.drawRoundedRectangle (area, corner, 1.0f);

    const juce::uint8 alpha = lit ? 0xF2 : (dim ? 0x4C : 0xB8);
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), (dim ? 0.44f : 0.52f) * h, juce::Font::bold));
    g.drawText (text, area, juce::Justification::centred, false);
}
} // namespace zalmor::editor
