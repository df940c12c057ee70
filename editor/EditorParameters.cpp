// Parameter writes the editor makes outside the controls' attachments.

#include "editor/PluginEditor.h"

// Takes the value in the parameter's own range and normalises it, as the host expects 0 to 1. An
// unknown ID changes nothing.
void ZALMORAudioProcessorEditor::setParameterFromInt (const juce::String& parameterId, int value)
{
    if (auto* parameter = audioProcessor.valueTreeState.getParameter (parameterId))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (value)));
}

void ZALMORAudioProcessorEditor::resetParametersToDefaults()
{
    zalmor::resetParametersToDefaults (audioProcessor);
}
