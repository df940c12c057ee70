#pragma once

// A knob or switch that can be bound to MIDI: a right-click opens its MIDI menu (the editor binds
// onRightClick to the control's parameter) and leaves the control untouched. Instantiated for
// juce::Slider and juce::ImageButton. Message thread.

#include "editor/widgets/RightClickControl.h"

namespace zalmor::editor
{
template <typename Control>
class MidiLearnControl : public RightClickControl<Control>
{
public:
    MidiLearnControl() = default;
    ~MidiLearnControl() override = default;
};

using LearnableKnob = MidiLearnControl<juce::Slider>;
using LearnableSwitch = MidiLearnControl<juce::ImageButton>;
} // namespace zalmor::editor
