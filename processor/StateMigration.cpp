/*
 * Brings a saved parameter tree up to the current parameter set, in place, so that documents
 * holding older parameters keep their settings. The migrations look up PARAM children by id and
 * decide by whether a value is present, so they have to run before anything fills in the ids they
 * test. The non-finite check needs the live parameters for their defaults; applyPresetState runs
 * it last, so it also covers values the migrations wrote.
 */
#include "processor/StateMigration.h"

#include "dsp/PedalChain.h"

#include <cmath>

namespace zalmor
{
namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

juce::ValueTree findOrAppendParamChild (juce::ValueTree& tree, const juce::String& parameterId)
{
    auto child = findParamChild (tree, parameterId);
    if (! child.isValid())
    {
        // The new child carries no value yet, which is how setParamValueIfMissing still sees it as
        // missing.
        child = juce::ValueTree (paramType);
        child.setProperty (idProperty, parameterId, nullptr);
        tree.appendChild (child, nullptr);
    }
    return child;
}

bool hasValue (const juce::ValueTree& tree, const juce::String& parameterId)
{
    return findParamChild (tree, parameterId).hasProperty (valueProperty);
}

// Halves away from zero, then clamped; a value that is not a number reads as the lower bound and
// an infinity as the bound on its side, so no corrupt document reaches an undefined conversion.
int roundedClamped (double value, int lowest, int highest) noexcept
{
    if (std::isnan (value))
        return lowest;
    // Clamping comes before the cast because converting an out-of-range double to int is
    // undefined. With bounds 0 and 624, 700.2 gives 624 and 2.5 gives 3.
    return static_cast<int> (std::round (juce::jlimit (static_cast<double> (lowest), static_cast<double> (highest), value)));
}
} // namespace

juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& parameterId)
{
    // With duplicate ids the first child wins, for reads and writes alike.
    for (const auto& child : tree)
        if (child.hasType (paramType) && child.getProperty (idProperty).toString() == parameterId)
            return child;
    return {};
}

double getParamValue (const juce::ValueTree& tree, const juce::String& parameterId)
{
    const auto child = findParamChild (tree, parameterId);
    if (! child.hasProperty (valueProperty))
        return 0.0;
    return static_cast<double> (child.getProperty (valueProperty));
}

void setParamValue (juce::ValueTree& tree, const juce::String& parameterId, double value)
{
    findOrAppendParamChild (tree, parameterId).setProperty (valueProperty, value, nullptr);
}

void setParamValueIfMissing (juce::ValueTree& tree, const juce::String& parameterId, double value)
{
    auto child = findOrAppendParamChild (tree, parameterId);
    if (! child.hasProperty (valueProperty))
        child.setProperty (valueProperty, value, nullptr);
}

void ensureParamExists (juce::ValueTree& tree, const juce::String& parameterId)
{
    setParamValueIfMissing (tree, parameterId, 0.0);
}

void migrateLegacyPedalParameters (juce::ValueTree& tree)
{
    using namespace zalmor::dsp;

    // A stored chain wins even when it is 0, and a second run changes nothing.
    if (hasValue (tree, "pedalChain"))
        return;

    int chain = 0;
    // Only one older form is read: pedalBoard before pedalSlots, and the single switches last,
    // where an absent one reads as 0 and so as off.
    if (hasValue (tree, "pedalBoard"))
        chain = encodePedalChain (decodePedalChain (roundedClamped (getParamValue (tree, "pedalBoard"), 0, 2400), 7));
    else if (hasValue (tree, "pedalSlots"))
        chain = encodePedalChain (decodePedalChain (roundedClamped (getParamValue (tree, "pedalSlots"), 0, 624), 5));
    else
    {
        const bool on[4] = { getParamValue (tree, "p1On") > 0.5, getParamValue (tree, "p2On") > 0.5,
                             getParamValue (tree, "p3On") > 0.5, getParamValue (tree, "p4On") > 0.5 };
        chain = encodeLegacyPedalChain (on, roundedClamped (getParamValue (tree, "pedalOrder"), -1000, 1000));
    }

    setParamValue (tree, "pedalChain", chain);

    // The older encodings follow the new chain, so all three agree.
    const auto slots = decodePedalChain (juce::jlimit (0, 65535, chain), 16);
    setParamValue (tree, "pedalBoard", encodePedalBoard (slots));
    setParamValue (tree, "pedalSlots", encodePedalSlots (slots));
}

void migrateLegacyFxParameters (juce::ValueTree& tree)
{
    setParamValueIfMissing (tree, "fxStereo", 0.0);
    const double stereo = getParamValue (tree, "fxStereo") > 0.5 ? 1.0 : 0.0;
    // A switch with its own value keeps it: fxStereo 1 with fxEchoStereo 0 leaves the echo at 0,
    // while an absent fxChamberStereo becomes 1.
    setParamValueIfMissing (tree, "fxEchoStereo", stereo);
    setParamValueIfMissing (tree, "fxChamberStereo", stereo);

    double shimmer = 0.0;
    // A stored type 4 becomes 2 with shimmer 1, unless the document already has its own fx2Shimmer
    // value.
    if (hasValue (tree, "fx2Type") && getParamValue (tree, "fx2Type") > 3.5)
    {
        setParamValue (tree, "fx2Type", 2.0);
        shimmer = 1.0;
    }

    setParamValueIfMissing (tree, "fx2Shimmer", shimmer);
    setParamValueIfMissing (tree, "fx1Sync", 0.0);
    setParamValueIfMissing (tree, "fx1PingPong", 1.0);
}

void replaceNonFiniteValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    // Each child is a handle to the shared node, so setting a property on the copy changes the
    // tree.
    for (auto child : tree)
    {
        if (! child.hasType (paramType) || ! child.hasProperty (valueProperty))
            continue;
        auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString());
        if (parameter == nullptr)
            continue;
        // Read exactly as the parameter tree will read it.
        const auto value = static_cast<float> (child.getProperty (valueProperty));
        // The default is held normalised, so it is converted to the parameter's own range before
        // it is stored.
        if (! std::isfinite (value))
            child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }
}
} // namespace zalmor
