// The host-visible parameters, in the order hosts list them and MIDI learn numbers them.
#include "processor/PluginProcessor.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Parameters = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

juce::ParameterID pid (const char* id) { return juce::ParameterID { id, 1 }; }

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end,
                                                      float interval, float defaultValue, float skew = 1.0f)
{
    return std::make_unique<juce::AudioParameterFloat> (pid (id), name,
                                                        juce::NormalisableRange<float> (start, end, interval, skew),
                                                        defaultValue);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (pid (id), name, defaultValue);
}

std::unique_ptr<juce::AudioParameterInt> makeInt (const char* id, const char* name, int minimum, int maximum,
                                                  int defaultValue)
{
    return std::make_unique<juce::AudioParameterInt> (pid (id), name, minimum, maximum, defaultValue);
}

std::unique_ptr<juce::AudioParameterFloat> makeUnitParameter (const char* id, const char* name, float defaultValue)
{
    return makeFloat (id, name, 0.0f, 1.0f, 0.0f, defaultValue);
}

std::unique_ptr<juce::AudioParameterInt> makeTransposeParameter (const char* id, int defaultValue,
                                                                 juce::AudioParameterIntAttributes attributes)
{
    return std::make_unique<juce::AudioParameterInt> (pid (id), "Transpose", -12, 12, defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterBool> makeChamberShimmerParameter (const char* id, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (pid (id), "Chamber Shimmer", defaultValue);
}

void addPedalAndFxParameters (Layout& layout)
{
    layout.add (makeInt ("uiPage", "Page", 0, 2, 1));
    layout.add (makeInt ("pedalOrder", "Pedal Order", 0, 23, 0));

    layout.add (makeBool ("p1On", "Scream On", false));
    layout.add (makeUnitParameter ("p1Drive", "Scream Drive", 0.5f));
    layout.add (makeUnitParameter ("p1Tone", "Scream Tone", 0.5f));
    layout.add (makeUnitParameter ("p1Level", "Scream Level", 0.75f));
    layout.add (makeUnitParameter ("p1Mix", "Scream Mix", 0.66f));
    layout.add (makeBool ("p1Mode", "Scream Focus", false));

    layout.add (makeBool ("p2On", "Snarl On", false));
    layout.add (makeUnitParameter ("p2Dist", "Snarl Dist", 0.5f));
    layout.add (makeUnitParameter ("p2Tone", "Snarl Tone", 0.5f));
    layout.add (makeUnitParameter ("p2Level", "Snarl Level", 0.75f));
    layout.add (makeUnitParameter ("p2Mix", "Snarl Mix", 0.66f));
    layout.add (makeBool ("p2Mode", "Snarl Orange", false));

    layout.add (makeBool ("p3On", "Hyper On", false));
    layout.add (makeUnitParameter ("p3Fuzz", "Hyper Fuzz", 0.5f));
    layout.add (makeUnitParameter ("p3Tone", "Hyper Tone", 0.5f));
    layout.add (makeUnitParameter ("p3Burn", "Hyper Burn", 0.0f));
    layout.add (makeUnitParameter ("p3Mix", "Hyper Mix", 0.66f));
    layout.add (makeBool ("p3Mode", "Hyper Square", false));

    layout.add (makeBool ("p4On", "Chaos On", false));
    layout.add (makeUnitParameter ("p4Dist", "Chaos Nuke", 0.5f));
    layout.add (makeUnitParameter ("p4Low", "Chaos Low", 0.5f));
    layout.add (makeUnitParameter ("p4High", "Chaos High", 0.5f));
    layout.add (makeUnitParameter ("p4Level", "Chaos Level", 0.75f));
    layout.add (makeUnitParameter ("p4Mix", "Chaos Mix", 0.66f));
    layout.add (makeBool ("p4Mode", "Chaos Crush", false));

    layout.add (makeBool ("fx1On", "Echo On", false));
    layout.add (makeUnitParameter ("fx1Time", "Echo Time", 0.35f));
    layout.add (makeUnitParameter ("fx1Feedback", "Echo Feedback", 0.35f));
    layout.add (makeUnitParameter ("fx1Tone", "Echo Tone", 0.5f));
    layout.add (makeUnitParameter ("fx1Mix", "Echo Mix", 0.3f));

    layout.add (makeBool ("fx2On", "Chamber On", false));
    layout.add (makeUnitParameter ("fx2Decay", "Chamber Decay", 0.5f));
    layout.add (makeUnitParameter ("fx2Tone", "Chamber Tone", 0.5f));
    layout.add (makeUnitParameter ("fx2Blend", "Chamber Blend", 0.5f));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        pid ("fx2Type"), "Chamber Type", juce::StringArray { "Room", "Plate", "Hall", "Spring" }, 1));

    layout.add (makeBool ("fx3On", "Contour On", false));

    static constexpr const char* bandIds[10] = { "fx3b31", "fx3b62", "fx3b125", "fx3b250", "fx3b500",
                                                 "fx3b1k", "fx3b2k",  "fx3b4k",  "fx3b8k",  "fx3b16k" };
    static constexpr const char* bandNames[10] = { "EQ 31 Hz",  "EQ 62 Hz", "EQ 125 Hz", "EQ 250 Hz", "EQ 500 Hz",
                                                   "EQ 1 kHz", "EQ 2 kHz", "EQ 4 kHz",  "EQ 8 kHz",  "EQ 16 kHz" };
    for (int band = 0; band < 10; ++band)
        layout.add (makeFloat (bandIds[band], bandNames[band], -12.0f, 12.0f, 0.1f, 0.0f));
}

void addMercilessAndOdxParameters (Layout& layout)
{
    layout.add (makeInt ("pedalBoard", "Pedal Board", 0, 2400, 1));

    layout.add (makeBool ("p5On", "Merciless On", false));
    layout.add (makeUnitParameter ("p5Drive", "Merciless Drive", 0.5f));
    layout.add (makeUnitParameter ("p5Tone", "Merciless Tone", 0.5f));
    layout.add (makeUnitParameter ("p5Level", "Merciless Level", 0.75f));

    layout.add (makeBool ("p6On", "ZU-Z On", false));
    layout.add (makeUnitParameter ("p6Drive", "ZU-Z Drive", 0.5f));
    layout.add (makeUnitParameter ("p6Tone", "ZU-Z Tone", 0.5f));
    layout.add (makeUnitParameter ("p6Level", "ZU-Z Level", 0.75f));
    layout.add (makeUnitParameter ("p6Bass", "ZU-Z 100Hz", 0.5f));
    layout.add (makeBool ("p6Push", "ZU-Z Push", false));
}

void addChainAndSwoleParameters (Layout& layout)
{
    layout.add (makeInt ("pedalChain", "Pedal Chain", 0, 65535, 1));

    layout.add (makeBool ("p7On", "Swole On", false));
    layout.add (makeUnitParameter ("p7Loudness", "Swole Loudness", 0.75f));
    layout.add (makeUnitParameter ("p7Filter", "Swole Filter", 0.5f));
    layout.add (makeUnitParameter ("p7Sustain", "Swole Sustain", 0.5f));
    layout.add (makeUnitParameter ("p7Mix", "Swole Mix", 0.66f));
    layout.add (makeBool ("p7Crunch", "Swole Crunch", false));
    layout.add (makeBool ("p7Scoop", "Swole Scoop", true));
}
} // namespace

juce::String transposeValueText (int value, int /*maximumStringLength*/)
{
    return (value > 0 ? "+" + juce::String (value) : juce::String (value)) + " st";
}

juce::AudioProcessorValueTreeState::ParameterLayout ZALMORAudioProcessor::createParameterLayout()
{
    Parameters first;
    first.push_back (makeFloat ("input", "Input", -24.0f, 24.0f, 0.01f, 0.0f));
    first.push_back (makeFloat ("pre", "Pre", -24.0f, 12.0f, 0.01f, 0.0f, 1.7095115f));
    first.push_back (makeBool ("gatebypass", "Gate Bypass", false));
    first.push_back (makeFloat ("gate", "Gate", -100.0f, 0.0f, 0.01f, -66.6f));
    first.push_back (makeBool ("stereo", "Stereo", false));
    first.push_back (makeBool ("pedalbypass", "Pedal Bypass", false));
    first.push_back (makeBool ("fxbypass", "FX Bypass", false));
    first.push_back (makeBool ("ampbypass", "Amp Bypass", false));
    first.push_back (makeBool ("ampBank", "Channel", false));
    first.push_back (makeFloat ("eq_low", "Low", -12.0f, 12.0f, 0.01f, 0.0f));
    first.push_back (makeFloat ("eq_mid", "Mid", -12.0f, 12.0f, 0.01f, 0.0f));
    first.push_back (makeFloat ("eq_high", "High", -12.0f, 12.0f, 0.01f, 0.0f));
    first.push_back (makeFloat ("tight", "Tight", 0.0f, 1.0f, 0.0001f, 0.0f));
    first.push_back (makeFloat ("tame", "Tame", 0.0f, 1.0f, 0.0001f, 0.0f));
    first.push_back (makeFloat ("presence", "Presence", -12.0f, 12.0f, 0.01f, 0.0f));
    first.push_back (makeFloat ("depth", "Depth", 0.0f, 1.0f, 0.0001f, 0.5f));
    first.push_back (makeFloat ("output", "Output", -24.0f, 24.0f, 0.01f, 0.0f));
    first.push_back (makeFloat ("ampProfile", "Gain", 1.0f, 9.0f, 0.001f, 6.0f));
    first.push_back (makeInt ("irChoice", "IR Choice", 1, 4, 1));
    first.push_back (makeBool ("irenable", "IR Enable", true));
    first.push_back (makeBool ("bypass", "Bypass", false));
    first.push_back (makeBool ("ampBoost", "Boost", false));

    Layout layout (std::make_move_iterator (first.begin()), std::make_move_iterator (first.end()));

    addPedalAndFxParameters (layout);

    layout.add (makeTransposeParameter ("transpose", 0,
                                        juce::AudioParameterIntAttributes()
                                            .withLabel ("st")
                                            .withStringFromValueFunction (transposeValueText)));
    layout.add (makeBool ("transposeon", "Transpose On", false));
    layout.add (makeInt ("pedalSlots", "Pedal Slots", 0, 624, 1));

    addMercilessAndOdxParameters (layout);
    addChainAndSwoleParameters (layout);

    layout.add (makeBool ("fxStereo", "Stereo FX", true));
    layout.add (makeBool ("fxEchoStereo", "Echo Stereo", true));
    layout.add (makeBool ("fxChamberStereo", "Chamber Stereo", true));
    layout.add (makeBool ("fx1Sync", "Echo Sync", false));
    layout.add (makeBool ("fx1PingPong", "Echo Ping Pong", true));
    layout.add (makeChamberShimmerParameter ("fx2Shimmer", false));

    return layout;
}
