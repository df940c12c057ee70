// The preset code's way into the live parameter tree: the current preset's name, a flushed copy of
// the tree and the replacement by a preset document, each under the lock the host's state calls take.
#include "processor/PluginProcessor.h"

#include "processor/StateMigration.h"
#include "processor/StateText.h"

namespace
{
const juce::Identifier currentPresetNameProperty ("zalmorCurrentPresetName");
}

void ZALMORAudioProcessor::setCurrentPresetName (const juce::String& name)
{
    const juce::ScopedLock lock (stateLock);
    valueTreeState.state.setProperty (currentPresetNameProperty, name, nullptr);
}

juce::String ZALMORAudioProcessor::getCurrentPresetName() const
{
    const juce::ScopedLock lock (stateLock);
    return valueTreeState.state.getProperty (currentPresetNameProperty).toString();
}

juce::ValueTree ZALMORAudioProcessor::copyParameterState()
{
    const juce::ScopedLock lock (stateLock);
    return valueTreeState.copyState();
}

bool ZALMORAudioProcessor::applyPresetState (const juce::ValueTree& document, const juce::String& name)
{
    // Any other root would become the live tree's type, and every later host save would then be a
    // document that no instance takes back.
    if (! document.isValid() || ! document.hasType (zalmor::stateRootType))
        return false;

    auto tree = document.createCopy();
    zalmor::ensureParamExists (tree, "ampBoost");
    zalmor::migrateLegacyPedalParameters (tree);
    zalmor::migrateLegacyFxParameters (tree);
    zalmor::replaceNonFiniteValues (tree, valueTreeState);
    tree.setProperty (currentPresetNameProperty, name, nullptr);

    const juce::ScopedLock lock (stateLock);
    // The parameter tree gives a parameter without a child its default; a preset leaves the
    // parameters it does not name where they are, so they join the document at their current values.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! zalmor::findParamChild (tree, ranged->getParameterID()).isValid())
                zalmor::setParamValue (tree, ranged->getParameterID(), valueTreeState.getRawParameterValue (ranged->getParameterID())->load());
    valueTreeState.replaceState (tree);
    return true;
}
