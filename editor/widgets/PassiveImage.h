#pragma once

// A picture stretched over its bounds that never takes a mouse click, for itself or any child:
// captions and decorations that lie over controls. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zalmor::editor
{
class PassiveImage : public juce::Component
{
public:
    explicit PassiveImage (const juce::Image& picture);

    const juce::Image& getImage() const noexcept { return image; }
    void paint (juce::Graphics& g) override;

private:
    juce::Image image;
};

std::unique_ptr<juce::Component> makePassiveImage (const juce::Image& picture);
} // namespace zalmor::editor
