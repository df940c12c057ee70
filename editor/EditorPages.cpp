// Pages, the section bypass lamps and the amp bank overlay.

#include "editor/PluginEditor.h"

void ZALMORAudioProcessorEditor::updateBypassLeds() {}

void ZALMORAudioProcessorEditor::updatePageVisibility() {}

void ZALMORAudioProcessorEditor::updateAmpBankLed() {}
