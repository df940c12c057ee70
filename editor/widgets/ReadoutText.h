#pragma once

// The readout look: a translucent rounded box with a bold centred word, lit when it is the active
// choice and dim when it is not chosen. Shared by the Mono/Stereo readouts and the PEDAL page's
// chain boxes. Message thread.

#include <juce_graphics/juce_graphics.h>

namespace zalmor::editor
{
void drawReadoutText (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool lit, bool dim);
} // namespace zalmor::editor
