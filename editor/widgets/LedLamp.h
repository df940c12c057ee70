#pragma once

// A lamp that shows one of two pictures, stretched over its bounds. The owner sets `on` and repaints
// when the state changes. A picture only: mouse clicks pass through to what lies below. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::editor
{
class LedLamp : public juce::Component
{
public:
    LedLamp();

    void setImages (const juce::Image& off, const juce::Image& onPicture);
    void paint (juce::Graphics& g) override;

    juce::Image offImage, onImage;
    bool on = false;
};
} // namespace zalmor::editor
