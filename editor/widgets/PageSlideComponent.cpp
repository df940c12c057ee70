#include "editor/widgets/PageSlideComponent.h"

#include <cmath>

namespace zalmor::editor
{
void PageSlideComponent::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    if (oldSnapshot.isValid())
        g.drawImage (oldSnapshot, { 0.0f, 0.0f, w, h });

    // Quartic ease-out: a full width or height away at the start, settled at the end.
    const auto e = static_cast<float> (std::pow (1.0f - progress, 4.0f));
    if (newSnapshot.isValid())
        g.drawImage (newSnapshot, { w * static_cast<float> (directionX) * e, h * static_cast<float> (directionY) * e, w, h });
}

void PageSlideComponent::finishSlide()
{
    setVisible (false);
    oldSnapshot = {};
    newSnapshot = {};
}
} // namespace zalmor::editor
