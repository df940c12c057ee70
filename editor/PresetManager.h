#pragma once

// What the preset bar does, without any component: the current preset's name and position, the
// flat preset list and stepping through it, applying factory presets and user files, saving,
// removing, and finding the current preset again when an editor opens. The editor adds the label,
// the menu and the dialogs. Message thread.

#include "editor/FactoryPresetCatalogue.h"
#include "editor/PresetFiles.h"

#include "processor/PluginProcessor.h"

#include <vector>

namespace zalmor
{
// One entry of the flat preset list: every factory preset in menu order, then the user files in
// listing order. Built afresh for every step.
struct PresetListEntry
{
    juce::String name;
    bool isFactory = false;
    juce::String file;     // full path of a user file; empty for a factory preset
    juce::ValueTree state; // the factory preset's state; invalid for a user file
    juce::String category; // empty for a user file
};

std::vector<PresetListEntry> buildPresetList (const FactoryPresetCatalogue& catalogue, const juce::StringArray& userFiles);

// Every parameter to its default through setValueNotifyingHost, without change gestures.
void resetParametersToDefaults (juce::AudioProcessor& processor);

// How an attempt to apply a preset ended.
enum class PresetLoad
{
    applied,
    notLoaded, // nothing chosen, or the file is gone, unreadable or not a well-formed document
    refused    // a document that is not a state document (its root is not "PARAMS")
};

class PresetManager
{
public:
    PresetManager (ZALMORAudioProcessor& processor, const FactoryPresetCatalogue& catalogue, PresetFolder folder = {});

    // "Default" stands for the default state; empty only before the first update.
    const juce::String& getCurrentPresetName() const noexcept { return currentPresetName; }
    // Position in the flat preset list, or -1 when none is known.
    int getCurrentPresetIndex() const noexcept { return currentPresetIndex; }
    // What the preset label shows.
    juce::String getLabelText() const;

    const juce::File& getPresetsFolder() const noexcept { return folder.get(); }
    PresetFolder::Status ensurePresetFolder() { return folder.ensure(); }
    juce::StringArray listUserPresetFiles() const { return zalmor::listUserPresetFiles (folder.get()); }
    std::vector<PresetListEntry> buildPresetList() const { return zalmor::buildPresetList (catalogue, listUserPresetFiles()); }

    // Makes the state the processor's parameter state under that name.
    PresetLoad applyPreset (const juce::ValueTree& state, const juce::String& name);
    PresetLoad loadUserPresetFile (const juce::String& path);

    // The menu's answer; menuFiles are the user files the menu was built with, so an item loads the
    // file it showed (or nothing when that file is gone), whatever the folder holds now.
    PresetLoad handlePresetMenuResult (int id, const juce::StringArray& menuFiles);

    // Every parameter to its default, under the name "Default".
    void selectDefault();

    // Applies the next or previous preset of the flat list, wrapping at both ends.
    PresetLoad stepPreset (bool next);

    // Saving: the text the name dialog opens with; what a typed name saves as and whether that
    // replaces an existing file; the save itself (false, with nothing changed, when it failed).
    juce::String getInitialSaveText() const;
    struct SaveRequest
    {
        juce::String name;
        juce::File file;
        bool overwrites = false;
    };
    SaveRequest prepareSave (const juce::String& typedText) const;
    bool savePresetToFile (const juce::String& name, const juce::File& file);

    // Removing: whether the current preset is a user file, and which; then the removal itself (false,
    // with nothing changed, when the file could not be deleted).
    struct RemovalCheck
    {
        enum class Outcome
        {
            noUserPreset,  // nothing, or "Default", is current
            notUserPreset, // the current name matches no user file
            confirm        // file is the current preset's file
        };
        Outcome outcome = Outcome::noUserPreset;
        juce::String file;
    };
    RemovalCheck checkRemoval() const;
    bool removePresetConfirmed (const juce::String& path);

    // Finds the current preset's name (and position when it is known) for an editor that opens,
    // after making sure the folder exists; returns how that went.
    PresetFolder::Status restoreCurrentPreset();

private:
    void findCurrentPreset (const juce::ValueTree& state);

    ZALMORAudioProcessor& processor;
    const FactoryPresetCatalogue& catalogue;
    PresetFolder folder;
    juce::String currentPresetName;
    int currentPresetIndex = -1;
};
} // namespace zalmor
