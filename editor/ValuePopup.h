#pragma once

// What the value popup beside a dragged knob or fader says, and where it goes. Plain functions of
// the slider and the editor's size, so they are tested without a window. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::editor
{
// The echo's synced note divisions, by the index the echo's time control selects (0..20).
juce::String echoDivisionName (int index);

// The popup's text. A board-unit control (slider property "boardFmt") reads "0.0" to "10.0" over
// its travel, or a reverb type for "type"; with echoDivision (the echo's time knob while its sync is
// on) it reads the note division instead. A shell knob shows its parameter's own text when that
// carries a unit, else its value (an integer when it steps by whole numbers, else two decimals).
juce::String valuePopupText (juce::Slider& slider, bool echoDivision);

// The popup's bounds in the editor for a slider's bounds in the editor: above the slider (below it
// when there is no room), at least 60 wide, kept 4 pixels inside the editor.
juce::Rectangle<int> valuePopupBounds (juce::Rectangle<int> sliderInEditor, int editorWidth, int editorHeight);
} // namespace zalmor::editor
