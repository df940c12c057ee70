// The entry point every wrapper calls for a new processor: ZALMOR's processor with ZALMOR's editor.

#include "editor/PluginEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    ZALMORAudioProcessor::setEditorFactory (&zalmor::editor::createEditor);
    return new ZALMORAudioProcessor();
}
