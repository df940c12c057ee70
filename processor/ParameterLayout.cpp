// The host-visible parameters, in the order hosts list them and MIDI learn numbers them, built from the
// modules' parameter tables.
#include "processor/PluginProcessor.h"

#include "processor/ParameterTables.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Parameters = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;
namespace tables = zalmor::parameters;

// The 1 is JUCE's version hint, the same for every parameter built here.
juce::ParameterID pid (const char* id) { return juce::ParameterID { id, 1 }; }

// The default comes before the skew here, while the range takes the skew as its fourth value. A
// skew of 1 is linear; for "pre" (-24 to 12, skew 1.7095) 0 dB lies at (24/36)^1.7095, which is
// 0.5 of the travel.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end,
                                                      float interval, float defaultValue, float skew = 1.0f)
{
    return std::make_unique<juce::AudioParameterFloat> (pid (id), name,
                                                        juce::NormalisableRange<float> (start, end, interval, skew),
                                                        defaultValue);
}

std::unique_ptr<juce::AudioParameterFloat> makeUnitParameter (const char* id, const char* name, float defaultValue)
{
    return makeFloat (id, name, 0.0f, 1.0f, 0.0f, defaultValue);
}

// Name and range are fixed here and only the ID and default come from the table, so a change to
// the table's range has to be made here as well.
std::unique_ptr<juce::AudioParameterInt> makeTransposeParameter (const char* id, int defaultValue,
                                                                 juce::AudioParameterIntAttributes attributes)
{
    return std::make_unique<juce::AudioParameterInt> (pid (id), "Transpose", -12, 12, defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterBool> makeChamberShimmerParameter (const char* id, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (pid (id), "Chamber Shimmer", defaultValue);
}

// Two IDs are picked out before the kind is looked at: transpose needs its own value text, and the
// shimmer switch has its own maker. Everything else is built from the table entry alone.
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const tables::Spec& spec)
{
    const auto id = std::string_view (spec.id);
    if (id == "transpose")
        return makeTransposeParameter (spec.id, static_cast<int> (spec.defaultValue),
                                       juce::AudioParameterIntAttributes()
                                           .withLabel ("st")
                                           .withStringFromValueFunction (transposeValueText));
    if (id == "fx2Shimmer")
        return makeChamberShimmerParameter (spec.id, spec.defaultValue > 0.5f);

    switch (spec.kind)
    {
        case tables::Kind::real:
            // Exact float comparison works because these are the literal values unit() stores.
            // "depth" also runs 0 to 1 but has an interval of 0.0001, so it takes the general
            // path.
            if (spec.minimum == 0.0f && spec.maximum == 1.0f && spec.interval == 0.0f && spec.skew == 1.0f)
                return makeUnitParameter (spec.id, spec.name, spec.defaultValue);
            return makeFloat (spec.id, spec.name, spec.minimum, spec.maximum, spec.interval, spec.defaultValue, spec.skew);
        case tables::Kind::toggle:
            return std::make_unique<juce::AudioParameterBool> (pid (spec.id), spec.name, spec.defaultValue > 0.5f);
        case tables::Kind::integer:
            // The table holds integers as floats; the largest, 65535, is still exact, so the casts
            // lose nothing.
            return std::make_unique<juce::AudioParameterInt> (pid (spec.id), spec.name, static_cast<int> (spec.minimum),
                                                              static_cast<int> (spec.maximum),
                                                              static_cast<int> (spec.defaultValue));
        case tables::Kind::choice:
        {
            // The item order is the stored value, so reordering choices changes what a saved index
            // means. For "fx2Type" the default 1 is Plate.
            juce::StringArray items;
            for (int i = 0; i < spec.numChoices; ++i)
                items.add (spec.choices[i]);
            return std::make_unique<juce::AudioParameterChoice> (pid (spec.id), spec.name, items,
                                                                 static_cast<int> (spec.defaultValue));
        }
    }
    return {};
}

// Appends block `block` of the host order.
void addBlock (Layout& layout, std::size_t block)
{
    // The range is half open and needs the next boundary too, so block must be 0 to 5. Block 1
    // covers indices 22 to 69, and block 2 starts at 70.
    for (std::size_t i = tables::hostBlocks[block]; i < tables::hostBlocks[block + 1]; ++i)
        layout.add (makeParameter (tables::find (tables::hostOrder[i])));
}

void addPedalAndFxParameters (Layout& layout) { addBlock (layout, 1); }
void addMercilessAndOdxParameters (Layout& layout) { addBlock (layout, 3); }
void addChainAndSwoleParameters (Layout& layout) { addBlock (layout, 4); }
} // namespace

juce::String transposeValueText (int value, int /*maximumStringLength*/)
{
    // Only positive values need a sign added: 7 gives "+7 st", 0 gives "0 st" and -5 gives "-5
    // st". The length limit is ignored.
    return (value > 0 ? "+" + juce::String (value) : juce::String (value)) + " st";
}

juce::AudioProcessorValueTreeState::ParameterLayout ZALMORAudioProcessor::createParameterLayout()
{
    // Blocks 0 to 5 must be added in ascending order, since position in the layout is what hosts
    // and saved MIDI learn depend on.
    Parameters first;
    for (std::size_t i = tables::hostBlocks[0]; i < tables::hostBlocks[1]; ++i)
        first.push_back (makeParameter (tables::find (tables::hostOrder[i])));
    // Move iterators are needed because the parameters are held by unique_ptr; afterwards the
    // vector holds only null pointers.
    Layout layout (std::make_move_iterator (first.begin()), std::make_move_iterator (first.end()));

    addPedalAndFxParameters (layout);
    addBlock (layout, 2); // transpose, its switch and the older slot encoding
    addMercilessAndOdxParameters (layout);
    addChainAndSwoleParameters (layout);
    // Indices 92 to 97, the end of the host order; a new parameter goes after these so that no
    // earlier one shifts.
    addBlock (layout, 5);
    return layout;
}
