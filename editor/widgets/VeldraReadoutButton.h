#pragma once

// One half of a Mono/Stereo readout pair: a text button drawn in the readout look. The chosen half
// is lit while the mouse is over it, pressed or focused; the other half is always dim. Its owner
// sets the text and the toggle state. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::editor
{
class VeldraReadoutButton : public juce::TextButton
{
public:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
} // namespace zalmor::editor
