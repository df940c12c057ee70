// The pedal and effect units and the pedal board.

#include "editor/PluginEditor.h"

void ZALMORAudioProcessorEditor::createBoardControls() {}

void ZALMORAudioProcessorEditor::readBoardFromPedalChain() {}

void ZALMORAudioProcessorEditor::syncBoardUnits() {}

void ZALMORAudioProcessorEditor::paintPageOverlays (juce::Graphics&) {}

bool ZALMORAudioProcessorEditor::isEchoTimeKnob (const juce::Slider&) const
{
    return false;
}

void ZALMORAudioProcessorEditor::layoutBoardUnitsAndReadouts() {}
