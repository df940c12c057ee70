#pragma once

// The vertical faders of the contour EQ: a dark rounded track with tick marks at the quarters and a
// wide metal cap with grip lines. One instance is shared by every fader. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::editor
{
class FaderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Drawn in the slider's own pixels; the minimum and maximum positions and the style are ignored.
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
};
} // namespace zalmor::editor
