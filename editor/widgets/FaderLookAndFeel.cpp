/*
 * Draws a slider in two passes from the rectangle and position it is handed, keeping nothing
 * between calls. The track comes first and the cap second, so the cap covers the part of the track
 * and ticks beneath it. Main sizes are fractions of the slider's width or height, two of them with
 * a pixel minimum, while shadow spreads and line thicknesses are fixed in pixels.
 */
#include "editor/widgets/FaderLookAndFeel.h"

namespace zalmor::editor
{
namespace
{
void drawTrack (juce::Graphics& g, float cx, float top, float height, float trackWidth, float sliderWidth)
{
    const float trackLeft = cx - trackWidth / 2.0f;

    // Four faint layers overlap most next to the track and thin out away from it: n = 4 reaches
    // 4.4 pixels beyond the track, n = 1 only 1.1. The corner radius grows by the same margin,
    // which keeps the outlines concentric.
    for (int n = 4; n >= 1; --n)
    {
        const float m = 1.1f * static_cast<float> (n);
        g.setColour (juce::Colour (0x1A000000));
        g.fillRoundedRectangle (trackLeft - m, top - m, trackWidth + 2.0f * m, height + 2.0f * m, trackWidth / 2.0f + m);
    }

    juce::ColourGradient body (juce::Colour (0xFF000000), cx, top, juce::Colour (0xFF1B1B1F), cx, top + height, false);
    body.addColour (0.5, juce::Colour (0xFF0A0A0C));
    g.setGradientFill (body);
    g.fillRoundedRectangle (trackLeft, top, trackWidth, height, trackWidth / 2.0f);

    // The edge lines leave out the rounded ends, half a track width each; the 0.5 inset keeps a
    // one-pixel line just inside the track.
    const float edgeTop = top + trackWidth / 2.0f;
    const float edgeBottom = top + height - trackWidth / 2.0f;
    g.setColour (juce::Colour (0x38FFFFFF));
    g.drawLine (trackLeft + 0.5f, edgeTop, trackLeft + 0.5f, edgeBottom, 1.0f);
    g.setColour (juce::Colour (0x14FFFFFF));
    g.drawLine (trackLeft + trackWidth - 0.5f, edgeTop, trackLeft + trackWidth - 0.5f, edgeBottom, 1.0f);

    // At fractions of the whole height, not of the travel.
    struct Tick
    {
        float at, length;
        juce::uint32 colour;
    };
    static constexpr Tick ticks[] = { { 0.0f, 0.44f, 0x46FFFFFF }, { 0.25f, 0.34f, 0x2DFFFFFF }, { 0.5f, 0.52f, 0x82FFFFFF },
                                      { 0.75f, 0.34f, 0x2DFFFFFF }, { 1.0f, 0.44f, 0x46FFFFFF } };
    for (const auto& tick : ticks)
    {
        const float tickTop = top + tick.at * height - 0.5f;
        const float length = tick.length * sliderWidth;
        // Marks start a quarter of the track width outside its edge. At slider width 40 the track
        // is 6.8 wide, so the marks at 0.25 and 0.75 run from 5.1 to 13.6 on either side of cx.
        const float inner = 0.75f * trackWidth;
        g.setColour (juce::Colour (tick.colour));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (cx - length, tickTop, cx - inner, tickTop + 1.0f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (cx + inner, tickTop, cx + length, tickTop + 1.0f));
    }
}

void drawCap (juce::Graphics& g, float cx, float sliderPos, float height, float sliderWidth)
{
    // A height of 200 gives a cap 17 pixels high; below about 94 the minimum of 8 takes over.
    const float capH = std::max (0.085f * height, 8.0f);
    const float capW = 1.18f * sliderWidth;
    const float capX = cx - capW / 2.0f;
    const float capY = sliderPos - capH / 2.0f;
    const float r = 0.22f * capH;

    // The shadow falls downwards: at k = 5 its top lies 3.75 pixels below the cap's top and its
    // bottom 6.25 below the cap's bottom.
    for (int n = 5; n >= 1; --n)
    {
        const auto k = static_cast<float> (n);
        g.setColour (juce::Colour (0x21000000));
        g.fillRoundedRectangle (capX - 0.6f * k, capY + 0.75f * k, capW + 1.2f * k, capH + 0.5f * k, r + 0.4f * k);
    }

    juce::ColourGradient body (juce::Colour (0xFFF6F6F8), capX, capY, juce::Colour (0xFF4C4D51), capX, capY + capH, false);
    body.addColour (0.18, juce::Colour (0xFFCFD0D4));
    body.addColour (0.46, juce::Colour (0xFF8E8F95));
    body.addColour (0.56, juce::Colour (0xFF6D6E73));
    g.setGradientFill (body);
    g.fillRoundedRectangle (capX, capY, capW, capH, r);

    g.setColour (juce::Colour (0x30000000));
    for (int i = 1; i <= 3; ++i)
    {
        const float offset = 0.1f * static_cast<float> (i) * capH;
        g.fillRect (capX + 0.1f * capW, sliderPos - offset, 0.8f * capW, 0.8f);
        g.fillRect (capX + 0.1f * capW, sliderPos + offset, 0.8f * capW, 0.8f);
    }

    // Centred on sliderPos, the exact position, and drawn after the grip lines so that it stays on
    // top where a small cap brings them close.
    g.setColour (juce::Colour (0xE60E0E10));
    g.fillRect (capX + 0.06f * capW, sliderPos - 1.0f, 0.88f * capW, 2.0f);
    g.setColour (juce::Colour (0x40FFFFFF));
    g.fillRect (capX + 0.06f * capW, sliderPos + 1.0f, 0.88f * capW, 0.7f);

    g.setColour (juce::Colour (0x90000000));
    g.drawRoundedRectangle (capX, capY, capW, capH, r, 1.0f);
}
} // namespace

void FaderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float, float, juce::Slider::SliderStyle, juce::Slider&)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    const float cx = static_cast<float> (x) + w / 2.0f;
    const float trackWidth = std::max (0.17f * w, 3.0f);

    drawTrack (g, cx, static_cast<float> (y), h, trackWidth, w);
    drawCap (g, cx, sliderPos, h, w);
}
} // namespace zalmor::editor
