#include "processor/PluginProcessor.h"

ZALMORAudioProcessor::ZALMORAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "PARAMS", createParameterLayout())
{
    for (const char* id : { "fxStereo", "fxEchoStereo", "fxChamberStereo" })
        if (auto* parameter = valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (1.0f);

    fxEchoStereoValue = raw ("fxEchoStereo");
    fxChamberStereoValue = raw ("fxChamberStereo");
    fx1SyncValue = raw ("fx1Sync");
    fx1PingPongValue = raw ("fx1PingPong");
    fx2ShimmerValue = raw ("fx2Shimmer");

    midiMappings.build (getParameters(), raw ("pedalChain"));

    inputValue = raw ("input");
    preValue = raw ("pre");
    gateValue = raw ("gate");
    outputValue = raw ("output");
    irEnableValue = raw ("irenable");
    bypassValue = raw ("bypass");
    stereoValue = raw ("stereo");
    ampBypassValue = raw ("ampbypass");
    ampBankValue = raw ("ampBank");
    ampBoostValue = raw ("ampBoost");
    eqLowValue = raw ("eq_low");
    eqMidValue = raw ("eq_mid");
    eqHighValue = raw ("eq_high");
    tightValue = raw ("tight");
    tameValue = raw ("tame");
    presenceValue = raw ("presence");
    depthValue = raw ("depth");
    gateBypassValue = raw ("gatebypass");
    pedalBypassValue = raw ("pedalbypass");
    fxBypassValue = raw ("fxbypass");
    ampProfileValue = raw ("ampProfile");
    irChoiceValue = raw ("irChoice");
    transposeValue = raw ("transpose");
    transposeOnValue = raw ("transposeon");
    pedalChainValue = raw ("pedalChain");

    echoValues = { raw ("fx1On"), raw ("fx1Time"), raw ("fx1Feedback"), raw ("fx1Tone"), raw ("fx1Mix") };
    chamberValues = { raw ("fx2On"), raw ("fx2Decay"), raw ("fx2Tone"), raw ("fx2Blend"), raw ("fx2Type") };

    for (const char* id : { "ampProfile", "ampBank", "ampBoost", "stereo" })
        valueTreeState.addParameterListener (id, this);
}

ZALMORAudioProcessor::~ZALMORAudioProcessor()
{
    stopTimer();
    for (const char* id : { "ampProfile", "ampBank", "ampBoost", "stereo" })
        valueTreeState.removeParameterListener (id, this);
    cancelPendingUpdate();
}

std::atomic<float>* ZALMORAudioProcessor::raw (const char* parameterID) const
{
    auto* value = valueTreeState.getRawParameterValue (parameterID);
    jassert (value != nullptr);
    return value;
}

bool ZALMORAudioProcessor::isStereoBuses() const
{
    return getMainBusNumInputChannels() >= 2 && getMainBusNumOutputChannels() >= 2;
}

//==============================================================================
const juce::String ZALMORAudioProcessor::getName() const { return "ZALMOR"; }
bool ZALMORAudioProcessor::acceptsMidi() const { return true; }
bool ZALMORAudioProcessor::producesMidi() const { return false; }
bool ZALMORAudioProcessor::isMidiEffect() const { return false; }
bool ZALMORAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* ZALMORAudioProcessor::createEditor()
{
    // Until the product's own editor exists, hosts get the generic parameter editor.
    return new juce::GenericAudioProcessorEditor (*this);
}

int ZALMORAudioProcessor::getNumPrograms() { return 1; }
int ZALMORAudioProcessor::getCurrentProgram() { return 0; }
void ZALMORAudioProcessor::setCurrentProgram (int) {}

// JUCE publishes a one-entry program list to VST3 hosts, and validators reject an empty name there.
const juce::String ZALMORAudioProcessor::getProgramName (int) { return "Default"; }
void ZALMORAudioProcessor::changeProgramName (int, const juce::String&) {}

bool ZALMORAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    if (! monoOrStereo (in) || ! monoOrStereo (out))
        return false;
    return ! (in == juce::AudioChannelSet::stereo() && out == juce::AudioChannelSet::mono());
}

double ZALMORAudioProcessor::getTailLengthSeconds() const
{
    // Filled in with the echo and chamber once they are in the chain.
    return 0.15;
}

//==============================================================================
//==============================================================================
//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZALMORAudioProcessor();
}
