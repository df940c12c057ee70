#pragma once

// A page change as an animation: the new page's picture slides in over a still picture of the old
// one. The editor fills the pictures, the direction and the start time, and moves progress from its
// timer; the component only draws. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::editor
{
class PageSlideComponent : public juce::Component
{
public:
    // The direction the entered page comes from: (-1, 0) left, (0, -1) top, (+1, 0) right.
    int directionX = 0;
    int directionY = 0;
    float progress = 0.0f;
    double startTimeMs = 0.0;
    juce::Image oldSnapshot, newSnapshot;

    void paint (juce::Graphics& g) override;

    // Ends the slide: hidden, both pictures released.
    void finishSlide();
};
} // namespace zalmor::editor
