#pragma once

// One frame of a vertical film strip, for the meters and the amp gain lamp: the editor's timer
// hands it a value 0..1, snapped to a frame or crossfaded into the next one. A display only: it
// never takes mouse clicks, so a meter or lamp lying over a knob leaves the knob reachable.
// Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::editor
{
class FilmStripImageComponent : public juce::Component
{
public:
    FilmStripImageComponent();

    // Shows frame 0 of the new strip; a frame count of 0 or less counts as 1.
    void setStrip (const juce::Image& image, int frames);

    // The nearest frame; repaints only when the frame changes. NaN counts as 0.
    void setValue (float value);

    // The frame below the value, with the next frame drawn over it by the fraction left. A change
    // of the fraction below 0.02 within one frame is not repainted. NaN counts as 0.
    void setValueBlended (float value);

    int getFrameCount() const noexcept { return frameCount; }
    int getFrameIndex() const noexcept { return frameIndex; }
    float getBlend() const noexcept { return blend; }

    void paint (juce::Graphics& g) override;

private:
    void drawFrame (juce::Graphics& g, int frame) const;

    juce::Image strip;
    int frameCount = 0;
    int frameIndex = 0;
    float blend = 0.0f;
};
} // namespace zalmor::editor
