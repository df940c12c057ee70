#pragma once

// The controls standing on one pedal or effect picture: its knobs or faders, its mode switches, its
// footswitch and its lamp, with the attachments that bind them to their parameters. The editor owns
// the units and the controls are its children; a unit is shown or hidden as a whole. Message thread.

#include "editor/widgets/LedLamp.h"
#include "editor/widgets/MidiLearnControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace zalmor::editor
{
struct BoardUnit
{
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Each attachment is declared after its control, so it lets go of the control first.
    std::vector<std::unique_ptr<LearnableKnob>> sliders;
    std::vector<std::unique_ptr<SliderAttachment>> attachments;
    std::unique_ptr<LearnableSwitch> switch1;
    std::unique_ptr<ButtonAttachment> switch1Attachment;
    std::unique_ptr<LearnableSwitch> switch2;
    std::unique_ptr<ButtonAttachment> switch2Attachment;
    std::unique_ptr<LearnableSwitch> footswitch;
    std::unique_ptr<LedLamp> lamp;
    juce::String onParameterId;

    // The state each switch last showed (0 or 1).
    int switch1State = 0, switch2State = 0;

    // The unit's rectangle in design pixels.
    int x = 0, y = 0, width = 0, height = 0;
    bool isEq = false;
    int layoutKind = 0;

    juce::Rectangle<int> area() const noexcept { return { x, y, width, height }; }
};

// Shows or hides all of a unit's controls together.
void setUnitVisible (BoardUnit& unit, bool visible);

// Every control of the unit that exists, in creation order.
std::vector<juce::Component*> unitControls (const BoardUnit& unit);
} // namespace zalmor::editor
