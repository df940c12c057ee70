/*
 * Pins the processor's parameter list against a hand-written table, then checks details the table
 * cannot express. Each test builds its own processor, so no state passes between them, and none of
 * them prepares or runs audio. The first test walks the processor's parameters and the table by
 * the same index, which makes position part of what is checked as well as content. The later tests
 * look parameters up by ID through valueTreeState and cover live start values, the curve of one
 * range, choice names and display texts.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One table row. The three numbers are in the parameter's own units rather than the 0 to 1 form
// hosts use, so a switch is written as 0 to 1 and a choice as its index range: Chamber Type is 0
// to 3 with default 1.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
};

// Layout order is the order hosts list the parameters and MIDI learn numbers them.
const ExpectedParameter expectedParameters[] = {
    { "input", "Input", -24, 24, 0 },           { "pre", "Pre", -24, 12, 0 },
    { "gatebypass", "Gate Bypass", 0, 1, 0 },   { "gate", "Gate", -100, 0, -66.6f },
    { "stereo", "Stereo", 0, 1, 0 },            { "pedalbypass", "Pedal Bypass", 0, 1, 0 },
    { "fxbypass", "FX Bypass", 0, 1, 0 },       { "ampbypass", "Amp Bypass", 0, 1, 0 },
    { "ampBank", "Channel", 0, 1, 0 },          { "eq_low", "Low", -12, 12, 0 },
    { "eq_mid", "Mid", -12, 12, 0 },            { "eq_high", "High", -12, 12, 0 },
    { "tight", "Tight", 0, 1, 0 },              { "tame", "Tame", 0, 1, 0 },
    { "presence", "Presence", -12, 12, 0 },     { "depth", "Depth", 0, 1, 0.5f },
    { "output", "Output", -24, 24, 0 },         { "ampProfile", "Gain", 1, 9, 6 },
    { "irChoice", "IR Choice", 1, 4, 1 },       { "irenable", "IR Enable", 0, 1, 1 },
    { "bypass", "Bypass", 0, 1, 0 },            { "ampBoost", "Boost", 0, 1, 0 },
    { "uiPage", "Page", 0, 2, 1 },              { "pedalOrder", "Pedal Order", 0, 23, 0 },
    { "p1On", "Scream On", 0, 1, 0 },           { "p1Drive", "Scream Drive", 0, 1, 0.5f },
    { "p1Tone", "Scream Tone", 0, 1, 0.5f },    { "p1Level", "Scream Level", 0, 1, 0.75f },
    { "p1Mix", "Scream Mix", 0, 1, 0.66f },     { "p1Mode", "Scream Focus", 0, 1, 0 },
    { "p2On", "Snarl On", 0, 1, 0 },            { "p2Dist", "Snarl Dist", 0, 1, 0.5f },
    { "p2Tone", "Snarl Tone", 0, 1, 0.5f },     { "p2Level", "Snarl Level", 0, 1, 0.75f },
    { "p2Mix", "Snarl Mix", 0, 1, 0.66f },      { "p2Mode", "Snarl Orange", 0, 1, 0 },
    { "p3On", "Hyper On", 0, 1, 0 },            { "p3Fuzz", "Hyper Fuzz", 0, 1, 0.5f },
    { "p3Tone", "Hyper Tone", 0, 1, 0.5f },     { "p3Burn", "Hyper Burn", 0, 1, 0 },
    { "p3Mix", "Hyper Mix", 0, 1, 0.66f },      { "p3Mode", "Hyper Square", 0, 1, 0 },
    { "p4On", "Chaos On", 0, 1, 0 },            { "p4Dist", "Chaos Nuke", 0, 1, 0.5f },
    { "p4Low", "Chaos Low", 0, 1, 0.5f },       { "p4High", "Chaos High", 0, 1, 0.5f },
    { "p4Level", "Chaos Level", 0, 1, 0.75f },  { "p4Mix", "Chaos Mix", 0, 1, 0.66f },
    { "p4Mode", "Chaos Crush", 0, 1, 0 },       { "fx1On", "Echo On", 0, 1, 0 },
    { "fx1Time", "Echo Time", 0, 1, 0.35f },    { "fx1Feedback", "Echo Feedback", 0, 1, 0.35f },
    { "fx1Tone", "Echo Tone", 0, 1, 0.5f },     { "fx1Mix", "Echo Mix", 0, 1, 0.3f },
    { "fx2On", "Chamber On", 0, 1, 0 },         { "fx2Decay", "Chamber Decay", 0, 1, 0.5f },
    { "fx2Tone", "Chamber Tone", 0, 1, 0.5f },  { "fx2Blend", "Chamber Blend", 0, 1, 0.5f },
    { "fx2Type", "Chamber Type", 0, 3, 1 },     { "fx3On", "Contour On", 0, 1, 0 },
    { "fx3b31", "EQ 31 Hz", -12, 12, 0 },       { "fx3b62", "EQ 62 Hz", -12, 12, 0 },
    { "fx3b125", "EQ 125 Hz", -12, 12, 0 },     { "fx3b250", "EQ 250 Hz", -12, 12, 0 },
    { "fx3b500", "EQ 500 Hz", -12, 12, 0 },     { "fx3b1k", "EQ 1 kHz", -12, 12, 0 },
    { "fx3b2k", "EQ 2 kHz", -12, 12, 0 },       { "fx3b4k", "EQ 4 kHz", -12, 12, 0 },
    { "fx3b8k", "EQ 8 kHz", -12, 12, 0 },       { "fx3b16k", "EQ 16 kHz", -12, 12, 0 },
    { "transpose", "Transpose", -12, 12, 0 },   { "transposeon", "Transpose On", 0, 1, 0 },
    { "pedalSlots", "Pedal Slots", 0, 624, 1 }, { "pedalBoard", "Pedal Board", 0, 2400, 1 },
    { "p5On", "Merciless On", 0, 1, 0 },        { "p5Drive", "Merciless Drive", 0, 1, 0.5f },
    { "p5Tone", "Merciless Tone", 0, 1, 0.5f }, { "p5Level", "Merciless Level", 0, 1, 0.75f },
    { "p6On", "ZU-Z On", 0, 1, 0 },             { "p6Drive", "ZU-Z Drive", 0, 1, 0.5f },
    { "p6Tone", "ZU-Z Tone", 0, 1, 0.5f },      { "p6Level", "ZU-Z Level", 0, 1, 0.75f },
    { "p6Bass", "ZU-Z 100Hz", 0, 1, 0.5f },     { "p6Push", "ZU-Z Push", 0, 1, 0 },
    { "pedalChain", "Pedal Chain", 0, 65535, 1 }, { "p7On", "Swole On", 0, 1, 0 },
    { "p7Loudness", "Swole Loudness", 0, 1, 0.75f }, { "p7Filter", "Swole Filter", 0, 1, 0.5f },
    { "p7Sustain", "Swole Sustain", 0, 1, 0.5f }, { "p7Mix", "Swole Mix", 0, 1, 0.66f },
    { "p7Crunch", "Swole Crunch", 0, 1, 0 },    { "p7Scoop", "Swole Scoop", 0, 1, 1 },
    { "fxStereo", "Stereo FX", 0, 1, 1 },       { "fxEchoStereo", "Echo Stereo", 0, 1, 1 },
    { "fxChamberStereo", "Chamber Stereo", 0, 1, 1 }, { "fx1Sync", "Echo Sync", 0, 1, 0 },
    { "fx1PingPong", "Echo Ping Pong", 0, 1, 1 }, { "fx2Shimmer", "Chamber Shimmer", 0, 1, 0 },
};

// Inserting a row in the middle shifts the rows after it, so a reordered layout fails at the first
// index that differs even when the set of parameters is unchanged.
TEST (ParameterLayout, HoldsEveryParameterInHostOrderWithRangesAndDefaults)
{
    ZALMORAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // This has to stop the test on failure, because the loop below uses the parameter index to
    // read the table and a longer parameter list would run past its end.
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (expectedParameters)));
    // The literal catches the case where layout and table are changed together: the line above
    // would still pass, while this one forces the new count to be acknowledged.
    ASSERT_EQ (parameters.size(), 98);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        // getParameters returns base class pointers, which have no ID, version hint or range. The
        // cast gives access to those, and a parameter of another kind ends the test here instead
        // of being dereferenced as null.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        // Adds the ID to failure messages from the rest of this pass, since the loop index alone
        // would not show which parameter differs.
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (parameter->getParameterID(), juce::String (expected.id));
        // The 100 is the maximum length of the returned name, well above the longest one in the
        // table, so nothing is cut off before the comparison.
        EXPECT_EQ (parameter->getName (100), juce::String (expected.name));
        EXPECT_EQ (parameter->getVersionHint(), 1);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.minimum);
        EXPECT_FLOAT_EQ (range.end, expected.maximum);
        // getDefaultValue is normalised, so it goes through the range before it is compared: Gain
        // must come back as 6, not as its position between 1 and 9. The tolerance absorbs rounding
        // from the trip through 0 to 1, which values such as -66.6 may not survive exactly.
        EXPECT_NEAR (range.convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue, 1.0e-4f);
    }
}

// The table test reads declared defaults; this one reads the live atomic values of a new
// processor. Switches hold 0 or 1 there, so anything above 0.5 counts as on.
TEST (ParameterLayout, StereoEffectSwitchesStartOn)
{
    ZALMORAudioProcessor processor;
    for (const char* id : { "fxStereo", "fxEchoStereo", "fxChamberStereo" })
        EXPECT_GT (processor.valueTreeState.getRawParameterValue (id)->load(), 0.5f) << id;
}

// Pre runs from -24 to 12 dB, so a linear range would put -6 dB at the middle. Passing needs a
// skewed range centred on 0 dB, which the start and end checks in the table test would not notice.
TEST (ParameterLayout, PreGainPutsZeroDecibelsMidTravel)
{
    ZALMORAudioProcessor processor;
    auto* pre = processor.valueTreeState.getParameter ("pre");
    EXPECT_NEAR (pre->convertFrom0to1 (0.5f), 0.0f, 0.02f);
}

// Choice order matters because the parameter stores an index: the default of 1 means Plate just as
// long as Plate stays second in the list.
TEST (ParameterLayout, ChamberTypeChoicesAndTransposeTexts)
{
    ZALMORAudioProcessor processor;
    auto* type = dynamic_cast<juce::AudioParameterChoice*> (processor.valueTreeState.getParameter ("fx2Type"));
    ASSERT_NE (type, nullptr);
    EXPECT_EQ (type->choices, juce::StringArray ({ "Room", "Plate", "Hall", "Spring" }));
    EXPECT_EQ (type->getCurrentChoiceName(), "Plate");

    auto* transpose = processor.valueTreeState.getParameter ("transpose");
    EXPECT_EQ (transpose->getLabel(), "st");
    // getText takes a normalised value, hence the conversion first. The expected text carries the
    // unit itself, has a plus sign for positive steps and no sign for zero.
    EXPECT_EQ (transpose->getText (transpose->convertTo0to1 (12.0f), 100), "+12 st");
    EXPECT_EQ (transpose->getText (transpose->convertTo0to1 (-12.0f), 100), "-12 st");
    EXPECT_EQ (transpose->getText (transpose->convertTo0to1 (0.0f), 100), "0 st");
    EXPECT_EQ (transpose->getText (transpose->convertTo0to1 (7.0f), 100), "+7 st");
}
} // namespace
