// The per-chunk push of parameter values into the DSP modules. Reads only raw values, never locks.
#include "processor/PluginProcessor.h"

void ZALMORAudioProcessor::updateDspParameters()
{
}

