#pragma once

// Rotary sliders drawn as frames of a vertical film strip: one picture holds every knob position
// stacked top to bottom, and the slider's position picks the frame. Shared by every knob that uses
// the same strip; the knobs only point at it. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::editor
{
// Rounds to the nearest integer, halves away from zero: the rounding every frame choice uses.
int roundHalfAway (double value) noexcept;

// The frame a slider shows. A stepped slider whose strip has exactly one frame per value shows
// frame value - minimum, whatever its skew; any other slider shows its proportional position
// (skew included, NaN counting as 0) spread over the frames. Always within 0..frameCount - 1.
int filmStripFrame (int frameCount, double interval, double minimum, double maximum, double value, double proportion) noexcept;

class FilmStripLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Stored as given; a null strip or a count of 0 or less draws JUCE's own knob.
    void setStrip (const juce::Image& image, int frames);
    const juce::Image& getStrip() const noexcept { return strip; }
    int getFrameCount() const noexcept { return frameCount; }

    // The angles are ignored: the strip's frames already show the knob's travel.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    juce::Image strip;
    int frameCount = 0;
};
} // namespace zalmor::editor
