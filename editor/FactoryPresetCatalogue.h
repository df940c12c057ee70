#pragma once

// The factory presets shipped in every build, grouped by category, each with its parsed state, and
// the order in which menus and the preset list show the categories. Built once per editor, read-only
// afterwards; message thread.

#include <juce_data_structures/juce_data_structures.h>

#include "assets/FactoryPresets.h"

#include <map>
#include <vector>

namespace zalmor
{
struct FactoryPreset
{
    juce::String name;
    juce::ValueTree state; // always valid in a catalogue
};

class FactoryPresetCatalogue
{
public:
    // Categories ordered by code point (upper case before lower case).
    using Categories = std::map<juce::String, std::vector<FactoryPreset>>;

    // From the embedded table.
    FactoryPresetCatalogue();
    // From any table of rows; a row whose document does not parse is left out.
    FactoryPresetCatalogue (const FactoryPresetRow* rows, int numRows);

    const Categories& categories() const noexcept { return presetsByCategory; }

    // The category's presets in table order, or nullptr for a category the catalogue does not hold.
    const std::vector<FactoryPreset>* find (const juce::String& category) const;

    int getNumPresets() const noexcept { return numPresets; }

private:
    Categories presetsByCategory;
    int numPresets = 0;
};

// The document's root element as a value tree; an invalid tree when the text is not a well-formed
// document.
juce::ValueTree parseFactoryPreset (const char* documentText);

// The categories in menu order: the maker's own, then "Drunvik Audio", then the rest in the
// catalogue's order, each present only when the catalogue holds it.
juce::StringArray orderedPresetCategories (const FactoryPresetCatalogue& catalogue);

// One factory preset with its category, in the order menus, the preset list and the search for the
// current preset walk them: categories in menu order, presets in table order.
struct OrderedFactoryPreset
{
    juce::String category;
    const FactoryPreset* preset;
};
std::vector<OrderedFactoryPreset> orderedFactoryPresets (const FactoryPresetCatalogue& catalogue);
} // namespace zalmor
