/*
 * Turns the button's enabled, toggle and interaction state into the lit and dim flags of the
 * shared readout drawing.
 */
#include "editor/widgets/VeldraReadoutButton.h"

#include "editor/widgets/ReadoutText.h"

namespace zalmor::editor
{
void VeldraReadoutButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // A disabled button counts as not chosen, so it is drawn dim even with its toggle on.
    const bool selected = isEnabled() && getToggleState();
    const bool active = selected && (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown || hasKeyboardFocus (true));
    const juce::Rectangle<float> area (0.5f, 0.5f, std::max (static_cast<float> (getWidth()) - 1.0f, 0.0f),
                                       std::max (static_cast<float> (getHeight()) - 1.0f, 0.0f));
    drawReadoutText (g, area, getButtonText(), active, ! selected);
}
} // namespace zalmor::editor
