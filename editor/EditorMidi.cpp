// MIDI learn on the editor's controls, and the Mono/Stereo readouts.

#include "editor/PluginEditor.h"

void ZALMORAudioProcessorEditor::initialiseMidiControls() {}

void ZALMORAudioProcessorEditor::syncStereoReadouts() {}

void ZALMORAudioProcessorEditor::showMidiOverview (juce::Component*) {}
