/*
 * Keeps track of which preset is current and carries out loading, stepping, saving and removing.
 * Factory presets and user files form one sequence, factory first, and currentPresetIndex is a
 * position in it, or -1 when only the name is known. Loads end in applyPreset, which changes the
 * name only after the processor has accepted the state. restoreCurrentPreset works the other way,
 * deriving name and position from the state the processor already holds.
 */
#include "editor/PresetManager.h"

#include "editor/PresetMenu.h"

#include "processor/RegularFile.h"

#include <limits>

namespace zalmor
{
namespace
{
const juce::String defaultPresetName ("Default");

// The size limit is lifted here, so a file too big to be listed still counts as existing when
// saving or removing.
bool isRegularFile (const juce::File& file)
{
    return isRegularFileOfAtMost (file, std::numeric_limits<juce::int64>::max());
}
} // namespace

// The order is a contract: findCurrentPreset computes positions from it without building the list.
// User entries carry only their path, and the file is read when the entry is loaded.
std::vector<PresetListEntry> buildPresetList (const FactoryPresetCatalogue& catalogue, const juce::StringArray& userFiles)
{
    std::vector<PresetListEntry> list;
    // A ValueTree is a shared reference, so the copy keeps changes to a list entry out of the
    // catalogue.
    for (const auto& [category, preset] : orderedFactoryPresets (catalogue))
        list.push_back ({ preset->name, true, {}, preset->state.createCopy(), category });
    for (const auto& path : userFiles)
        list.push_back ({ presetNameFromPath (path), false, path, {}, {} });
    return list;
}

void resetParametersToDefaults (juce::AudioProcessor& processor)
{
    // Both calls use the normalised 0 to 1 scale, so no range conversion is needed.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

PresetManager::PresetManager (ZALMORAudioProcessor& processorToUse, const FactoryPresetCatalogue& catalogueToUse, PresetFolder folderToUse)
    : processor (processorToUse), catalogue (catalogueToUse), folder (std::move (folderToUse))
{
}

juce::String PresetManager::getLabelText() const
{
    return currentPresetName.isEmpty() ? defaultPresetName : currentPresetName;
}

PresetLoad PresetManager::applyPreset (const juce::ValueTree& state, const juce::String& name)
{
    if (! state.isValid())
        return PresetLoad::notLoaded;
    // A refusal returns before the name and position change, so the label keeps showing the preset
    // that was current.
    if (! processor.applyPresetState (state, name))
        return PresetLoad::refused;
    currentPresetName = name;
    // The position is unknown here because callers arrive by menu, file or step. stepPreset fills
    // it in afterwards; otherwise the next step searches by name.
    currentPresetIndex = -1;
    return PresetLoad::applied;
}

PresetLoad PresetManager::loadUserPresetFile (const juce::String& path)
{
    const auto state = readPresetFile (juce::File (path));
    if (! state.isValid())
        return PresetLoad::notLoaded;
    return applyPreset (state, presetNameFromPath (path));
}

// Maps a menu id back to a preset by subtracting the start of its range: firstFactoryPreset + 2 is
// the third entry of orderedFactoryPresets. An id outside the ranges, or past the end of its list,
// loads nothing.
PresetLoad PresetManager::handlePresetMenuResult (int id, const juce::StringArray& menuFiles)
{
    if (id == presetMenuIds::defaultPreset)
    {
        selectDefault();
        return PresetLoad::applied;
    }

    if (id >= presetMenuIds::firstFactoryPreset && id < presetMenuIds::firstUserPreset)
    {
        const auto ordered = orderedFactoryPresets (catalogue);
        const auto position = static_cast<size_t> (id - presetMenuIds::firstFactoryPreset);
        if (position < ordered.size())
            return applyPreset (ordered[position].preset->state, ordered[position].preset->name);
        return PresetLoad::notLoaded;
    }

    if (id >= presetMenuIds::firstUserPreset)
    {
        const int position = id - presetMenuIds::firstUserPreset;
        if (position < menuFiles.size())
            return loadUserPresetFile (menuFiles[position]);
    }
    return PresetLoad::notLoaded;
}

// The name goes to the processor as well as to this object, so both agree on what is current.
void PresetManager::selectDefault()
{
    resetParametersToDefaults (processor);
    processor.setCurrentPresetName (defaultPresetName);
    currentPresetName = defaultPresetName;
    currentPresetIndex = -1;
}

PresetLoad PresetManager::stepPreset (bool next)
{
    // Built afresh for each step, so user files added or deleted since the last one are taken into
    // account.
    const auto list = buildPresetList();
    const int n = static_cast<int> (list.size());
    if (n == 0)
        return PresetLoad::notLoaded;

    // The stored position counts modulo the list as it is now, even when files came or went.
    int from = currentPresetIndex;
    // With no stored position the first entry of the same name is the starting point. If none
    // matches, next begins at the first entry and previous at the last.
    if (from < 0)
    {
        for (int i = 0; i < n && from < 0; ++i)
            if (list[static_cast<size_t> (i)].name == currentPresetName)
                from = i;
    }
    // With n = 5 and a stored 7, next gives 8 % 5 = 3 and previous gives (2 + 4) % 5 = 1. Adding n
    // before subtracting 1 keeps the result from going negative at entry 0.
    const int chosen = from >= 0 ? (next ? (from + 1) % n : (from % n + n - 1) % n)
                                 : (next ? 0 : n - 1);

    const auto& entry = list[static_cast<size_t> (chosen)];
    // The load must come before the position is stored, because a successful applyPreset resets it
    // to -1.
    const auto result = entry.isFactory ? applyPreset (entry.state, entry.name) : loadUserPresetFile (entry.file);
    // Also when the file could not be loaded, so the next step moves on past it.
    currentPresetIndex = chosen;
    return result;
}

// The default name is not offered as a suggestion; the save text starts empty instead.
juce::String PresetManager::getInitialSaveText() const
{
    return currentPresetName == defaultPresetName ? juce::String() : currentPresetName;
}

// Only describes the save, and savePresetToFile does the writing. The name keeps the typed
// characters while the file name is sanitised: "Lead/1" stays the name and the file is
// "Lead_1.preset".
PresetManager::SaveRequest PresetManager::prepareSave (const juce::String& typedText) const
{
    SaveRequest request;
    request.name = typedText.trim();
    if (request.name.isEmpty())
        request.name = "untitled";
    request.file = folder.get().getChildFile (sanitisePresetName (request.name) + presetFileExtension);
    // Stays false when a folder or device has that name; writePresetFile then refuses the save.
    request.overwrites = isRegularFile (request.file);
    return request;
}

bool PresetManager::savePresetToFile (const juce::String& name, const juce::File& file)
{
    // The status is not used here; success is judged by whether the file gets written.
    folder.ensure();
    auto state = processor.copyParameterState();
    if (! state.isValid())
        return false;
    // The name travels inside the document, where findCurrentPreset looks for it first.
    state.setProperty ("zalmorCurrentPresetName", name, nullptr);
    if (! writePresetFile (state, file))
        return false;

    processor.setCurrentPresetName (name);
    currentPresetName = name;
    return true;
}

PresetManager::RemovalCheck PresetManager::checkRemoval() const
{
    if (currentPresetName.isEmpty() || currentPresetName == defaultPresetName)
        return { RemovalCheck::Outcome::noUserPreset, {} };

    // On a file system that tells case apart, "Lead" and "lead" can both exist: the exact name is the
    // loaded one, and only without it does a name that differs in case stand for it.
    const auto files = listUserPresetFiles();
    juce::String match;
    for (const auto& path : files)
        if (presetNameFromPath (path) == currentPresetName)
        {
            match = path;
            break;
        }
    if (match.isEmpty())
        for (const auto& path : files)
            if (presetNameFromPath (path).equalsIgnoreCase (currentPresetName))
            {
                match = path;
                break;
            }

    // Checked again because the file may have gone or changed since it was listed.
    if (match.isEmpty() || ! isRegularFile (juce::File (match)))
        return { RemovalCheck::Outcome::notUserPreset, {} };
    return { RemovalCheck::Outcome::confirm, match };
}

bool PresetManager::removePresetConfirmed (const juce::String& path)
{
    const juce::File file (path);
    // A file that is already gone counts as removed. Only a failed deletion returns false, and the
    // current preset then stays as it is.
    if (isRegularFile (file) && ! file.deleteFile())
        return false;

    if (presetNameFromPath (path) == currentPresetName)
        selectDefault();
    return true;
}

PresetFolder::Status PresetManager::restoreCurrentPreset()
{
    // Has to run before the search, which may list the user files in whichever folder this settles
    // on.
    const auto status = folder.ensure();
    findCurrentPreset (processor.copyParameterState());
    return status;
}

void PresetManager::findCurrentPreset (const juce::ValueTree& state)
{
    currentPresetIndex = -1;
    // A stored name is taken without looking for its preset, and the position stays -1 until a
    // step searches for it.
    const auto stored = state.getProperty ("zalmorCurrentPresetName").toString();
    if (stored.isNotEmpty())
    {
        currentPresetName = stored;
        return;
    }

    // A state with no name may still be exactly one of the presets.
    currentPresetName = defaultPresetName;
    // Comparing serialised text covers the tree's type, properties and children at once. The early
    // return on empty text matters: an unreadable user file also serialises to nothing and would
    // otherwise match an invalid state.
    const auto stateText = presetFileText (state);
    if (stateText.isEmpty())
        return;

    const auto factory = orderedFactoryPresets (catalogue);
    for (size_t k = 0; k < factory.size(); ++k)
        if (presetFileText (factory[k].preset->state) == stateText)
        {
            currentPresetName = factory[k].preset->name;
            currentPresetIndex = static_cast<int> (k);
            return;
        }

    const auto files = listUserPresetFiles();
    for (int j = 0; j < files.size(); ++j)
        if (presetFileText (readPresetFile (juce::File (files[j]))) == stateText)
        {
            currentPresetName = presetNameFromPath (files[j]);
            // User files follow the factory presets in the list, so with 12 factory presets the
            // third file (j = 2) is at position 14.
            currentPresetIndex = static_cast<int> (factory.size()) + j;
            return;
        }
}
} // namespace zalmor
