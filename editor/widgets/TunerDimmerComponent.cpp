/*
 * Covers its whole bounds with one flat translucent black.
 */
#include "editor/widgets/TunerDimmerComponent.h"

namespace zalmor::editor
{
TunerDimmerComponent::TunerDimmerComponent()
{
    setName ("Tuner background dimmer");
    setInterceptsMouseClicks (false, false);
}

void TunerDimmerComponent::paint (juce::Graphics& g)
{
    // The cast selects the 0..255 alpha overload; 168 is about 66 percent.
    g.fillAll (juce::Colours::black.withAlpha (static_cast<juce::uint8> (168)));
}
} // namespace zalmor::editor
