/*
 * Draws whichever of two pictures the public flag selects; a null picture draws nothing, so what
 * lies below stays visible.
 */
#include "editor/widgets/LedLamp.h"

namespace zalmor::editor
{
LedLamp::LedLamp()
{
    setInterceptsMouseClicks (false, false);
}

void LedLamp::setImages (const juce::Image& off, const juce::Image& onPicture)
{
    offImage = off;
    onImage = onPicture;
    repaint();
}

void LedLamp::paint (juce::Graphics& g)
{
    const auto& image = on ? onImage : offImage;
    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat());
}
} // namespace zalmor::editor
