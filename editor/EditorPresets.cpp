// The preset bar: factory and user presets.

#include "editor/PluginEditor.h"

void ZALMORAudioProcessorEditor::restoreCurrentPreset() {}
