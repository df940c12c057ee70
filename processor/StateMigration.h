#pragma once

// Brings state and preset documents written by earlier versions to the current parameter layout before
// they replace the live parameter tree. Works on a private copy of the document, on the caller's thread,
// without locks.

#include <juce_audio_processors/juce_audio_processors.h>

namespace zalmor
{
// The first "PARAM" child whose "id" is exactly parameterId, or an invalid tree.
juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& parameterId);

// The child's "value" as a number; 0 when the child or its value is missing.
double getParamValue (const juce::ValueTree& tree, const juce::String& parameterId);

// Appends the child when missing, then sets its value.
void setParamValue (juce::ValueTree& tree, const juce::String& parameterId, double value);

// Appends the child when missing, then sets its value only when it has none.
void setParamValueIfMissing (juce::ValueTree& tree, const juce::String& parameterId, double value);

// Makes the parameter present: a missing child or a child without value gets the value 0.
void ensureParamExists (juce::ValueTree& tree, const juce::String& parameterId);

// "pedalChain" from "pedalBoard", "pedalSlots" or "pedalOrder" with the pedal switches, and the
// older encodings rewritten from it. A document that already has a valued "pedalChain" is left alone.
void migrateLegacyPedalParameters (juce::ValueTree& tree);

// The separate echo and chamber stereo switches from "fxStereo", the old chamber type 4 as
// type 2 with shimmer, and the newer echo switches' values.
void migrateLegacyFxParameters (juce::ValueTree& tree);

// A "value" that does not read as a finite number becomes the parameter's default, so a corrupt
// document cannot hand NaN or infinity to the parameters. Only parameters of the layout are touched.
void replaceNonFiniteValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters);
} // namespace zalmor
