// The entry point every wrapper calls to make the plug-in.
#include "processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZALMORAudioProcessor();
}
