/*
 * Sets up the parameter state and its cached raw pointers, registers for parameter changes, and
 * answers the host's queries about identity, bus layouts and tail length. The constructor binds
 * the pointers before it registers as a listener; the destructor unregisters before it cancels
 * pending work. The tail query reads cached atomics and the last stored host tempo, so it takes no
 * lock. Editors come from one factory pointer shared by all instances.
 */
#include "processor/PluginProcessor.h"

#include "processor/StateText.h"

#include <algorithm>
#include <cmath>

ZALMORAudioProcessor::ZALMORAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, zalmor::stateRootType, createParameterLayout())
{
    // Values here are normalised, so 1.0 is the top of each range. This runs before the listener
    // registration below, so it does not reach parameterChanged.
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

    // The transpose shifter, then the raw values that feed the transpose, pedals and effects.
    transposeShifter = std::make_unique<zalmor::dsp::TransposeShifter>();
    cacheModuleValues();

    // Registered last, because a change may arrive on another thread as soon as this is done. The
    // destructor must remove the same four IDs.
    for (const char* id : { "ampProfile", "ampBank", "ampBoost", "stereo" })
        valueTreeState.addParameterListener (id, this);
}

ZALMORAudioProcessor::~ZALMORAudioProcessor()
{
    stopTimer();
    for (const char* id : { "ampProfile", "ampBank", "ampBoost", "stereo" })
        valueTreeState.removeParameterListener (id, this);
    // After the listeners are gone, so a late parameter change cannot queue another update behind
    // this cancel.
    cancelPendingUpdate();
}

// The returned atomic belongs to valueTreeState and stays valid as long as it does, which is why
// it can be cached. The ID must exist in the parameter layout; the assertion checks this in debug
// builds only.
std::atomic<float>* ZALMORAudioProcessor::raw (const char* parameterID) const
{
    auto* value = valueTreeState.getRawParameterValue (parameterID);
    jassert (value != nullptr);
    return value;
}

// Both sides must be stereo: mono in with stereo out counts as not stereo.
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

namespace
{
std::atomic<ZALMORAudioProcessor::EditorFactory> editorFactory { nullptr };
}

void ZALMORAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory.store (factory);
}

juce::AudioProcessorEditor* ZALMORAudioProcessor::createEditor()
{
    // Loaded once, so the null check and the call use the same pointer.
    const auto factory = editorFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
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
    // Leaves mono to mono, mono to stereo and stereo to stereo; only the fold-down to mono is
    // refused.
    return ! (in == juce::AudioChannelSet::stereo() && out == juce::AudioChannelSet::mono());
}

double ZALMORAudioProcessor::getTailLengthSeconds() const
{
    const auto value = [] (const std::atomic<float>* v) { return v->load (std::memory_order_relaxed); };
    // A non-finite value becomes 0, so it cannot spread through the logarithm below.
    const auto clampUnit = [] (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; };

    if (value (fxBypassValue) > 0.5f)
        return 0.15;

    // The echo rings for as many repeats as its feedback needs to fall by 60 dB. Its tempo is held
    // to the range the echo itself plays at, so a very fast host never shortens the tail below the
    // real ring.
    double tail = 0.15;
    if (value (echoValues[0]) > 0.5f && value (echoValues[4]) > 0.0f)
    {
        const float time = clampUnit (value (echoValues[1]));
        const double delay = zalmor::dsp::echoDelaySeconds (
            time, value (fx1SyncValue) > 0.5f, std::clamp (hostBpm.load (std::memory_order_relaxed), 20.0, 400.0));
        const double g = clampUnit (value (echoValues[2])) * 0.99;
        // Solves g^n = 0.001 for n, rounds up and adds one repeat. Feedback 0.5 gives g = 0.495, n
        // = 9.8, so 11 repeats; at 0.5 s each that is 5.5 s. The 0.99 factor keeps g below 1,
        // where the logarithm would be zero, and a g near 0 counts as a single repeat.
        const double repeats = g > 0.0001 ? std::ceil (std::log (0.001) / std::log (g)) + 1.0 : 1.0;
        tail = repeats * delay;
    }

    if (value (chamberValues[0]) > 0.5f && value (chamberValues[3]) > 0.0f)
        tail = std::max (tail, value (fx2ShimmerValue) > 0.5f ? 20.0 : 12.0);

    // Full feedback needs 689 repeats, which at 0.5 s would be about 344 s, so the cap applies.
    return std::min (tail, 240.0);
}
