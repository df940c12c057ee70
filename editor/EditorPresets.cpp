// The preset bar: the label, the menu, stepping, and the save and remove dialogs around the preset
// manager's logic. Every answer that arrives later (menu, dialogs) holds a SafePointer to the editor
// and does nothing once the editor is gone.

#include "editor/PluginEditor.h"

#include "editor/PresetMenu.h"
#include "editor/overlays/ModalOverlay.h"

using zalmor::editor::ModalOverlay;

// The handlers below call this after acting on the preset manager, since the label does not follow
// it by itself. The text is set without notifying the label's listeners.
void ZALMORAudioProcessorEditor::updatePresetLabel()
{
    presetNameLabel.setText (presetManager.getLabelText(), juce::dontSendNotification);
}

void ZALMORAudioProcessorEditor::ensurePresetFolder()
{
    // The status must go through the report, or the user would not learn that presets are now kept
    // in another folder.
    reportPresetFolder (presetManager.ensurePresetFolder());
}

juce::StringArray ZALMORAudioProcessorEditor::listUserPresetFiles() const
{
    return presetManager.listUserPresetFiles();
}

std::vector<zalmor::PresetListEntry> ZALMORAudioProcessorEditor::buildPresetList (const zalmor::FactoryPresetCatalogue& catalogue,
                                                                                  const juce::StringArray& userFiles) const
{
    // The qualifier selects the free function. Without it the name would find this member first,
    // and likewise in buildPresetMenu.
    return zalmor::buildPresetList (catalogue, userFiles);
}

juce::PopupMenu ZALMORAudioProcessorEditor::buildPresetMenu (const juce::StringArray& userFiles) const
{
    return zalmor::buildPresetMenu (factoryPresets, userFiles);
}

void ZALMORAudioProcessorEditor::onPresetOpenClicked()
{
    // The items' files are taken now: the answer loads what the menu showed.
    const auto files = listUserPresetFiles();
    // It opens at the menu button, or at the editor while the bar has no such button.
    auto* button = presetButtons[presetOpen].get();
    const auto options = juce::PopupMenu::Options().withTargetComponent (button != nullptr ? static_cast<juce::Component*> (button) : this);
    // The menu answers after this method has returned, so the callback holds its own copy of the
    // file list.
    buildPresetMenu (files).showMenuAsync (options, [safeThis = SafePointer<ZALMORAudioProcessorEditor> (this), files] (int id)
    {
        if (safeThis != nullptr)
            safeThis->handlePresetMenuResult (id, files);
    });
}

// menuFiles must be the list the menu was built from, because the id is interpreted against it.
// JUCE reports a dismissed menu as id 0, and that is passed on as well.
void ZALMORAudioProcessorEditor::handlePresetMenuResult (int id, const juce::StringArray& menuFiles)
{
    reportPresetLoad (presetManager.handlePresetMenuResult (id, menuFiles));
    updatePresetLabel();
}

void ZALMORAudioProcessorEditor::stepPreset (bool next)
{
    // The result is reported first, and the label is refreshed whatever the result was.
    reportPresetLoad (presetManager.stepPreset (next));
    updatePresetLabel();
}

void ZALMORAudioProcessorEditor::applyPreset (const juce::ValueTree& state, const juce::String& name)
{
    reportPresetLoad (presetManager.applyPreset (state, name));
    updatePresetLabel();
}

void ZALMORAudioProcessorEditor::loadUserPresetFile (const juce::String& path)
{
    reportPresetLoad (presetManager.loadUserPresetFile (path));
    updatePresetLabel();
}

void ZALMORAudioProcessorEditor::onPresetSaveClicked()
{
    // The folder is settled before the dialog opens, so a switch to the fallback is reported
    // before a name is asked for.
    ensurePresetFolder();
    new ModalOverlay (*this, "Save Preset", presetManager.getInitialSaveText(),
                      [safeThis = SafePointer<ZALMORAudioProcessorEditor> (this)] (bool accepted, const juce::String& text)
                      {
                          if (safeThis != nullptr)
                              safeThis->confirmPresetSave (accepted, text);
                      });
}

// Second step of saving. prepareSave turns the typed text into a name and a file; a new file is
// written at once, an existing one only after a second dialog.
void ZALMORAudioProcessorEditor::confirmPresetSave (bool accepted, const juce::String& text)
{
    if (! accepted)
        return;

    const auto request = presetManager.prepareSave (text);
    if (! request.overwrites)
    {
        savePresetToFile (request.name, request.file);
        return;
    }

    // The callback keeps a copy of the request, so what is written is exactly the name and file
    // the question was about.
    new ModalOverlay (*this, "Overwrite preset?", "A preset named \"" + request.name + "\" already exists. Overwrite?",
                      "Overwrite", "Cancel",
                      [safeThis = SafePointer<ZALMORAudioProcessorEditor> (this), request] (bool confirmed)
                      {
                          if (safeThis != nullptr && confirmed)
                              safeThis->savePresetToFile (request.name, request.file);
                      });
}

void ZALMORAudioProcessorEditor::savePresetToFile (const juce::String& name, const juce::File& file)
{
    // A failed save is reported with its full path and leaves the label as it was.
    if (! presetManager.savePresetToFile (name, file))
    {
        showPresetMessage ("Save Preset", "The preset \"" + name + "\" could not be saved to " + file.getFullPathName() + ".");
        return;
    }
    updatePresetLabel();
}

// Both refusals end here with a message; only a loaded user preset gets as far as the question.
void ZALMORAudioProcessorEditor::onPresetRemoveClicked()
{
    using Outcome = zalmor::PresetManager::RemovalCheck::Outcome;
    const auto check = presetManager.checkRemoval();
    if (check.outcome == Outcome::noUserPreset)
    {
        showPresetMessage ("Remove Preset", "No user preset is currently loaded.");
        return;
    }
    if (check.outcome == Outcome::notUserPreset)
    {
        showPresetMessage ("Remove Preset", "The current preset is not a user preset and cannot be removed.");
        return;
    }

    // The path is captured now, so the answer removes the preset named in the question even if
    // another one has been loaded meanwhile.
    new ModalOverlay (*this, "Remove Preset", "Are you sure you want to remove \"" + zalmor::presetNameFromPath (check.file) + "\"?",
                      "Remove", "Cancel",
                      [safeThis = SafePointer<ZALMORAudioProcessorEditor> (this), file = check.file] (bool confirmed)
                      {
                          if (safeThis != nullptr)
                              safeThis->removePresetConfirmed (confirmed, file);
                      });
}

void ZALMORAudioProcessorEditor::removePresetConfirmed (bool confirmed, const juce::String& path)
{
    if (! confirmed)
        return;
    // The label is refreshed only after a successful removal; a failure shows the path and
    // returns.
    if (! presetManager.removePresetConfirmed (path))
    {
        showPresetMessage ("Remove Preset", "The preset file " + path + " could not be removed.");
        return;
    }
    updatePresetLabel();
}

// Restoring yields a folder status rather than a load result, so it can announce a changed folder
// but not a refused document.
void ZALMORAudioProcessorEditor::restoreCurrentPreset()
{
    reportPresetFolder (presetManager.restoreCurrentPreset());
    updatePresetLabel();
}

void ZALMORAudioProcessorEditor::showPresetMessage (const juce::String& title, const juce::String& message)
{
    // The box does not block: this returns at once, so a caller that must stop after the message
    // has to return itself.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, {});
}

void ZALMORAudioProcessorEditor::reportPresetLoad (zalmor::PresetLoad result)
{
    // Files that are missing or unreadable pass silently, as a step past them should; a document of
    // another kind is refused out loud, so nobody wonders why nothing changed.
    if (result == zalmor::PresetLoad::refused)
        showPresetMessage ("Load Preset", "This file is not a ZALMOR preset, so nothing was changed.");
}

void ZALMORAudioProcessorEditor::reportPresetFolder (zalmor::PresetFolder::Status status)
{
    // The other statuses pass without a message. The folder is asked for after the switch, so the
    // text names the one now in use.
    if (status == zalmor::PresetFolder::Status::switchedToFallback)
        showPresetMessage ("Preset Folder", "The documents folder cannot hold presets, so they are kept in "
                                                + presetManager.getPresetsFolder().getFullPathName() + " instead.");
}
