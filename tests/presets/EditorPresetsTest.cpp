// The preset bar inside the editor, without a window: the label on opening and after each action,
// and the save and remove dialogs driven to their answers.
#include "support/EditorTestSupport.h"

#include "editor/PresetMenu.h"
#include "processor/StateMigration.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/support/ProcessorTestSupport.h"

using zalmor::editor::ModalOverlay;
using zalmor::testing::presetDocument;
using zalmor::testing::writeFile;

namespace
{
// Drives the preset bar by calling the editor's own operations and reading back what it would
// show: the label text and any overlay among its children. Each test clicks save or remove, checks
// the dialog as one string from describe(), answers it with finish (true) or finish (false), then
// compares label, file and processor. The three can disagree when a step is missed, so most tests
// look at more than one of them. Files go to a preset folder under a temporary home, and each test
// gets a fresh fixture, so no preset carries over from one test to the next.
class EditorPresets : public ::testing::Test
{
protected:
    zalmor::testing::TemporaryHome home; // first: the editor finds the preset folder through HOME
    zalmor::testing::HeadlessEditor headless;
    zalmor::FactoryPresetCatalogue catalogue;

    ZALMORAudioProcessorEditor& editor() { return headless.editor(); }
    ZALMORAudioProcessor& processor() { return headless.processor(); }
    juce::String label() { return EditorTestAccess::presetNameLabel (editor()).getText(); }
    juce::File folder() const { return home.presetFolder(); }

    // The dialog on top of the editor (which, without a window, is its own topmost component).
    ModalOverlay* dialog()
    {
        // Children are stored back to front, so the last overlay found is the frontmost. The
        // result is null when no dialog is up, which describe() turns into "none".
        ModalOverlay* top = nullptr;
        for (auto* child : editor().getChildren())
            if (auto* overlay = dynamic_cast<ModalOverlay*> (child))
                top = overlay;
        return top;
    }

    // Searches direct children only, and index counts only those of type T, because it is
    // decremented after the cast has succeeded. With index 1 the first label compares 1 with 0 and
    // lowers it, and the second label is returned. Null means there were too few.
    template <typename T>
    static T* part (ModalOverlay& overlay, int index = 0)
    {
        for (auto* child : overlay.getChildren())
            if (auto* c = dynamic_cast<T*> (child))
                if (index-- == 0)
                    return c;
        return nullptr;
    }

    // Title, message (or field text) and the two buttons' texts of the dialog on top.
    juce::String describe()
    {
        auto* d = dialog();
        if (d == nullptr)
            return "none";
        // A dialog may hold a text field that is hidden, so visibility decides between field and
        // message. The brackets keep an empty field, "[]", apart from an empty message.
        auto* field = part<juce::TextEditor> (*d);
        auto* message = part<juce::Label> (*d, 1);
        const auto content = field != nullptr && field->isVisible() ? "[" + field->getText() + "]"
                                                                    : (message != nullptr ? message->getText() : juce::String ("?"));
        // Relies on child order: the title is the first label, the message the second, and the
        // confirming button comes before Cancel.
        return part<juce::Label> (*d, 0)->getText() + " | " + content + " | " + part<juce::TextButton> (*d, 0)->getButtonText()
             + " / " + part<juce::TextButton> (*d, 1)->getButtonText();
    }

    void typeAndSave (const juce::String& text)
    {
        auto* d = dialog();
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_NE (d, nullptr);
        part<juce::TextEditor> (*d)->setText (text);
        // The dialog pointer is not used after finish, because accepting takes this overlay down
        // and may put another in its place.
        d->finish (true);
    }
};

TEST_F (EditorPresets, OpeningShowsTheStoredNameAndCreatesTheFolder)
{
    EXPECT_EQ (label(), "Default");
    EXPECT_TRUE (folder().isDirectory());

    // The name goes into the processor before the editor is opened again, so the second label can
    // only come from the stored state.
    processor().setCurrentPresetName ("Stored Sound");
    headless.open();
    EXPECT_EQ (label(), "Stored Sound");
}

TEST_F (EditorPresets, TheLabelFollowsStepsMenuChoicesAndFiles)
{
    // The preset is copied out, because the ordered list is a temporary that ends with this
    // statement.
    const auto first = *zalmor::orderedFactoryPresets (catalogue)[0].preset;
    editor().stepPreset (true);
    EXPECT_EQ (label(), first.name);
    // Stepping back from the first preset wraps round to the last. There are no user files yet, so
    // the last stop is a factory preset.
    editor().stepPreset (false);
    EXPECT_EQ (label(), zalmor::orderedFactoryPresets (catalogue).back().preset->name);

    const auto file = writeFile (folder().getChildFile ("Warm Up.preset"), presetDocument (R"(<PARAM id="depth" value="0.2"/>)"));
    // A user id is an offset into the list passed with it: firstUserPreset is entry 0, here the
    // only file.
    editor().handlePresetMenuResult (zalmor::presetMenuIds::firstUserPreset, editor().listUserPresetFiles());
    EXPECT_EQ (label(), "Warm Up");

    editor().handlePresetMenuResult (zalmor::presetMenuIds::defaultPreset, {});
    EXPECT_EQ (label(), "Default");

    editor().loadUserPresetFile (file.getFullPathName());
    EXPECT_EQ (label(), "Warm Up");

    // The menu the open button shows lists the same files.
    juce::StringArray users;
    const auto menu = editor().buildPresetMenu (editor().listUserPresetFiles());
    // The true argument makes the iterator descend into submenus, where the user files sit. User
    // ids are the highest block, so the lower bound alone filters out the default and factory
    // items.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID >= zalmor::presetMenuIds::firstUserPreset)
            users.add (it.getItem().text);
    EXPECT_EQ (users.joinIntoString (","), "Warm Up");
}

TEST_F (EditorPresets, SavingAsksForANameAndBeforeReplacingAFile)
{
    // Opening the editor has already made the folder, so it is deleted to prove that the save
    // click makes it again.
    folder().deleteRecursively();
    editor().onPresetSaveClicked();
    EXPECT_TRUE (folder().isDirectory()); // also when the dialog is then cancelled
    EXPECT_EQ (describe(), "Save Preset | [] | Save / Cancel");
    dialog()->finish (false);
    EXPECT_EQ (describe(), "none");
    EXPECT_TRUE (editor().listUserPresetFiles().isEmpty());

    // 0.25 and 0.75 are exact in binary, so the values read back from the file can be compared
    // without a tolerance.
    zalmor::testing::setParameter (processor(), "depth", 0.25f);
    editor().onPresetSaveClicked();
    // The outer spaces are trimmed before the name is used, for the label as well as for the file.
    typeAndSave ("  Lead 1 ");
    EXPECT_EQ (describe(), "none");
    EXPECT_EQ (label(), "Lead 1");
    const auto file = folder().getChildFile ("Lead 1.preset");
    ASSERT_TRUE (file.existsAsFile());

    // The same name again: the dialog opens with it, and replacing the file is asked first.
    zalmor::testing::setParameter (processor(), "depth", 0.75f);
    editor().onPresetSaveClicked();
    EXPECT_EQ (describe(), "Save Preset | [Lead 1] | Save / Cancel");
    typeAndSave ("Lead 1");
    EXPECT_EQ (describe(), "Overwrite preset? | A preset named \"Lead 1\" already exists. Overwrite? | Overwrite / Cancel");
    dialog()->finish (false);
    // The parameter stands at 0.75 by now, so 0.25 in the file shows that declining the overwrite
    // wrote nothing.
    EXPECT_EQ (zalmor::getParamValue (zalmor::readPresetFile (file), "depth"), 0.25);

    editor().onPresetSaveClicked();
    typeAndSave ("Lead 1");
    // This answers a second overlay: accepting the name dialog has replaced it with the overwrite
    // question.
    dialog()->finish (true);
    EXPECT_EQ (describe(), "none");
    EXPECT_EQ (zalmor::getParamValue (zalmor::readPresetFile (file), "depth"), 0.75);
    EXPECT_EQ (processor().getCurrentPresetName(), "Lead 1");
}

TEST_F (EditorPresets, RemovingAsksAndThenFallsBackToDefault)
{
    // Saving also makes the new file the current preset, which is what the remove operation acts
    // on.
    editor().onPresetSaveClicked();
    typeAndSave ("Gone Soon");
    const auto file = folder().getChildFile ("Gone Soon.preset");
    ASSERT_TRUE (file.existsAsFile());

    editor().onPresetRemoveClicked();
    EXPECT_EQ (describe(), "Remove Preset | Are you sure you want to remove \"Gone Soon\"? | Remove / Cancel");
    dialog()->finish (false);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (label(), "Gone Soon");

    editor().onPresetRemoveClicked();
    dialog()->finish (true);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (label(), "Default");
    // The stored name has to follow the label, since the next editor to open takes its label from
    // the processor.
    EXPECT_EQ (processor().getCurrentPresetName(), "Default");
}
} // namespace
