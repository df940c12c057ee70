/*
 * Gathers a unit's existing controls into one list of non-owning pointers, which setUnitVisible
 * walks to show or hide them together.
 */
#include "editor/BoardUnit.h"

namespace zalmor::editor
{
std::vector<juce::Component*> unitControls (const BoardUnit& unit)
{
    std::vector<juce::Component*> controls;
    for (const auto& slider : unit.sliders)
        controls.push_back (slider.get());
    // The casts give the list one element type; a unit lacking a switch or lamp contributes
    // nothing for it.
    for (juce::Component* c : { static_cast<juce::Component*> (unit.switch2.get()), static_cast<juce::Component*> (unit.switch1.get()),
                                static_cast<juce::Component*> (unit.footswitch.get()), static_cast<juce::Component*> (unit.lamp.get()) })
        if (c != nullptr)
            controls.push_back (c);
    return controls;
}

void setUnitVisible (BoardUnit& unit, bool visible)
{
    for (auto* control : unitControls (unit))
        control->setVisible (visible);
}
} // namespace zalmor::editor
