/*
 * Builds a menu in which the item id alone tells the choice: a factory id is a running position
 * across the category submenus and a user id is an offset into userFiles, so whoever reads the
 * answer needs the same catalogue and the same list.
 */
#include "editor/PresetMenu.h"

#include "editor/PresetFiles.h"

namespace zalmor
{
juce::PopupMenu buildPresetMenu (const FactoryPresetCatalogue& catalogue, const juce::StringArray& userFiles)
{
    juce::PopupMenu menu;
    menu.addItem (presetMenuIds::defaultPreset, "Default");

    if (catalogue.getNumPresets() == 0)
    {
        menu.addItem (presetMenuIds::factoryEmpty, "Factory (empty)");
    }
    else
    {
        juce::PopupMenu factory;
        // Not restarted per category: with 3 presets in the first category, the second one starts
        // at 1003.
        int id = presetMenuIds::firstFactoryPreset;
        for (const auto& category : orderedPresetCategories (catalogue))
        {
            juce::PopupMenu presets;
            for (const auto& preset : *catalogue.find (category))
                presets.addItem (id++, preset.name);
            factory.addSubMenu (category, presets);
        }
        menu.addSubMenu ("Factory", factory);
    }

    if (userFiles.isEmpty())
    {
        menu.addItem (presetMenuIds::userEmpty, "User (empty)");
    }
    else
    {
        juce::PopupMenu user;
        for (int i = 0; i < userFiles.size(); ++i)
            user.addItem (presetMenuIds::firstUserPreset + i, presetNameFromPath (userFiles[i]));
        menu.addSubMenu ("User", user);
    }
    return menu;
}
} // namespace zalmor
