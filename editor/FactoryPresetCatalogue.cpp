/*
 * Parses rows of preset text into value trees grouped by category, then flattens the groups into
 * menu order. The constructor does all the parsing, and the ordering functions only read its
 * result. An ordered entry points at a preset inside the catalogue, so the catalogue must outlive
 * the list.
 */
#include "editor/FactoryPresetCatalogue.h"

#include "editor/PresetFiles.h"

#include <cstring>

namespace zalmor
{
FactoryPresetCatalogue::FactoryPresetCatalogue() : FactoryPresetCatalogue (factoryPresetRows, factoryPresetRowCount)
{
}

FactoryPresetCatalogue::FactoryPresetCatalogue (const FactoryPresetRow* rows, int numRows)
{
    for (int i = 0; i < numRows; ++i)
    {
        auto state = parseFactoryPreset (rows[i].document);
        if (! state.isValid())
            continue;
        // Reached only by rows that parsed, so no category is ever empty and numPresets leaves out
        // the skipped rows.
        presetsByCategory[juce::String::fromUTF8 (rows[i].category)].push_back ({ juce::String::fromUTF8 (rows[i].name), std::move (state) });
        ++numPresets;
    }
}

const std::vector<FactoryPreset>* FactoryPresetCatalogue::find (const juce::String& category) const
{
    const auto found = presetsByCategory.find (category);
    return found == presetsByCategory.end() ? nullptr : &found->second;
}

juce::ValueTree parseFactoryPreset (const char* documentText)
{
    if (documentText == nullptr)
        return {};
    return parsePresetText (documentText, std::strlen (documentText));
}

juce::StringArray orderedPresetCategories (const FactoryPresetCatalogue& catalogue)
{
    static const char* const leading[] = { "Veldra Sound", "Drunvik Audio" };

    juce::StringArray order;
    for (const char* name : leading)
        if (catalogue.find (name) != nullptr)
            order.add (name);
    // The map's own order, without the names already placed in front.
    for (const auto& [name, presets] : catalogue.categories())
        if (! order.contains (name))
            order.add (name);
    return order;
}

std::vector<OrderedFactoryPreset> orderedFactoryPresets (const FactoryPresetCatalogue& catalogue)
{
    std::vector<OrderedFactoryPreset> ordered;
    // find cannot return nullptr here, as each name was taken from this same catalogue.
    for (const auto& category : orderedPresetCategories (catalogue))
        for (const auto& preset : *catalogue.find (category))
            ordered.push_back ({ category, &preset });
    return ordered;
}
} // namespace zalmor
