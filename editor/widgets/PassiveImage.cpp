/*
 * Draws one stored picture, or nothing when it is null; the factory hands it out as a plain
 * component owned by the caller.
 */
#include "editor/widgets/PassiveImage.h"

namespace zalmor::editor
{
PassiveImage::PassiveImage (const juce::Image& picture)
    : image (picture)
{
    setInterceptsMouseClicks (false, false);
}

void PassiveImage::paint (juce::Graphics& g)
{
    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat());
}

std::unique_ptr<juce::Component> makePassiveImage (const juce::Image& picture)
{
    return std::make_unique<PassiveImage> (picture);
}
} // namespace zalmor::editor
