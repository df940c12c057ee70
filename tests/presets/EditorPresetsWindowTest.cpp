// The preset bar in a real window on the display, driven through the peers as a user drives it:
// typing a name into the save dialog, answering the confirmation, the warnings in message boxes,
// and the preset menu chosen by keys, including an answer that arrives after the editor has gone.
// The bar's own buttons are pressed when the editor has them, else their operations are called.
#include "support/EditorWindowHarness.h"

#include "editor/PresetMenu.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/support/ProcessorTestSupport.h"

#include <functional>
#include <set>

using zalmor::editor::ModalOverlay;
using zalmor::testing::EditorWindowHarness;
using zalmor::testing::presetDocument;
using zalmor::testing::writeFile;

namespace
{
class PresetBarInWindow : public ::testing::Test
{
protected:
    zalmor::testing::TemporaryHome home; // first: the editor finds the preset folder through HOME
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness { processor };

    void SetUp() override
    {
        if (harness.isOpen())
        {
            EXPECT_TRUE (harness.ensureFocus());
        }
    }

    ZALMORAudioProcessorEditor& editor() { return harness.editor(); }
    juce::String label() { return EditorTestAccess::presetNameLabel (editor()).getText(); }
    juce::File folder() const { return home.presetFolder(); }

    void press (ZALMORAudioProcessorEditor::PresetButton which, const std::function<void()>& operation)
    {
        auto* button = EditorTestAccess::presetButton (editor(), which);
        if (button != nullptr && button->isShowing())
            harness.clickOn (*button);
        else
            operation();
        harness.pump (50);
    }

    ModalOverlay* dialog()
    {
        ModalOverlay* top = nullptr;
        for (auto* child : harness.window().getChildren())
            if (auto* overlay = dynamic_cast<ModalOverlay*> (child))
                top = overlay;
        return top;
    }

    template <typename T>
    static T* part (juce::Component& parent, int index = 0)
    {
        for (auto* child : parent.getChildren())
            if (auto* c = dynamic_cast<T*> (child))
                if (index-- == 0)
                    return c;
        return nullptr;
    }

    // The message box on screen as "title. message", after clicking its button away; "none" when
    // there is none.
    juce::String dismissMessageBox()
    {
        harness.pump (50);
        auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        if (alert == nullptr)
            return "none";
        const auto text = alert->getDescription();
        const juce::Component::SafePointer<juce::Component> box (alert);
        if (auto* ok = part<juce::TextButton> (*alert))
            harness.clickOn (*ok);
        for (int i = 0; i < 50 && box != nullptr; ++i)
            harness.pump (20);
        EXPECT_EQ (box.getComponent(), nullptr) << "the message box stayed";
        EXPECT_TRUE (harness.ensureFocus());
        return text;
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            harness.pressKey (juce::KeyPress (static_cast<int> (c), juce::CharacterFunctions::isUpperCase (c) ? juce::ModifierKeys::shiftModifier : 0, c));
    }

    static std::set<juce::Component*> desktopWindows() { return EditorWindowHarness::desktopWindows(); }
    static juce::Component* newMenuWindow (const std::set<juce::Component*>& before) { return EditorWindowHarness::newDesktopWindow (before); }

    // The open menu takes a key straight through the peer (see EditorWindowHarness::keyNow).
    void key (int code) { harness.keyNow (code); }

    // Opens the preset menu the way its button does and walks it by keys into the "User" submenu,
    // its first file highlighted. False when no menu opened.
    bool openUserSubmenu()
    {
        const auto before = desktopWindows();
        openPresetMenu();
        if (newMenuWindow (before) == nullptr)
            return false;
        for (int i = 0; i < 3; ++i) // "Default", "Factory", "User"
            key (juce::KeyPress::downKey);
        const auto withMenu = desktopWindows();
        key (juce::KeyPress::rightKey);
        return newMenuWindow (withMenu) != nullptr;
    }

    void openPresetMenu()
    {
        auto* button = EditorTestAccess::presetButton (editor(), ZALMORAudioProcessorEditor::presetOpen);
        if (button != nullptr && button->isShowing())
        {
            // Answered by the loop: run it in short steps only until the menu is up, so its
            // focus checks get no time to close it again.
            const auto before = desktopWindows();
            button->triggerClick();
            for (int i = 0; i < 200 && newMenuWindow (before) == nullptr; ++i)
                harness.pump (2);
        }
        else
            editor().onPresetOpenClicked();
    }

    // Runs the loop until the menu's answer has arrived.
    void chooseAndWait()
    {
        key (juce::KeyPress::returnKey);
        harness.pump (100);
    }
};

TEST_F (PresetBarInWindow, SavingAndRemovingWithTheirDialogsAndWarnings)
{
    ASSERT_WINDOW_OPEN (harness);
    EXPECT_EQ (label(), "Default");

    press (ZALMORAudioProcessorEditor::presetRemove, [this] { editor().onPresetRemoveClicked(); });
    EXPECT_EQ (dismissMessageBox(), "Remove Preset. No user preset is currently loaded.");

    // The name typed into the dialog through the window, then the Save button clicked.
    press (ZALMORAudioProcessorEditor::presetSave, [this] { editor().onPresetSaveClicked(); });
    ASSERT_NE (dialog(), nullptr);
    harness.clickOn (*part<juce::TextEditor> (*dialog())); // into the field, as a user would
    type ("Night Lead");
    EXPECT_EQ (part<juce::TextEditor> (*dialog())->getText(), "Night Lead");
    harness.clickOn (*part<juce::TextButton> (*dialog(), 0));
    EXPECT_EQ (dialog(), nullptr);
    const auto file = folder().getChildFile ("Night Lead.preset");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (label(), "Night Lead");

    // A factory preset is no file to remove.
    editor().handlePresetMenuResult (zalmor::presetMenuIds::firstFactoryPreset, {});
    press (ZALMORAudioProcessorEditor::presetRemove, [this] { editor().onPresetRemoveClicked(); });
    EXPECT_EQ (dismissMessageBox(), "Remove Preset. The current preset is not a user preset and cannot be removed.");

    // The user file again, removed with Return on the focused confirm button.
    editor().loadUserPresetFile (file.getFullPathName());
    EXPECT_EQ (label(), "Night Lead");
    press (ZALMORAudioProcessorEditor::presetRemove, [this] { editor().onPresetRemoveClicked(); });
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (part<juce::TextButton> (*dialog(), 0)->getButtonText(), "Remove");
    harness.clickOn (*part<juce::TextButton> (*dialog(), 0));
    EXPECT_EQ (dialog(), nullptr);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (label(), "Default");
    EXPECT_EQ (dismissMessageBox(), "none");
}

TEST_F (PresetBarInWindow, FailuresAreToldAndChangeNothing)
{
    ASSERT_WINDOW_OPEN (harness);
    const auto foreign = writeFile (folder().getChildFile ("Foreign.preset"), presetDocument ("", "OTHER"));
    editor().loadUserPresetFile (foreign.getFullPathName());
    EXPECT_EQ (dismissMessageBox(), "Load Preset. This file is not a ZALMOR preset, so nothing was changed.");
    EXPECT_EQ (label(), "Default");

    // Nobody, not even root, writes into /proc.
    editor().savePresetToFile ("Lost", juce::File ("/proc/self/Lost.preset"));
    EXPECT_EQ (dismissMessageBox(), "Save Preset. The preset \"Lost\" could not be saved to /proc/self/Lost.preset.");
    EXPECT_EQ (label(), "Default");

    editor().applyPreset (juce::ValueTree ("PARAMS"), "status");
    editor().removePresetConfirmed (true, "/proc/self/status");
    EXPECT_EQ (dismissMessageBox(), "Remove Preset. The preset file /proc/self/status could not be removed.");
    EXPECT_EQ (label(), "status");
}

TEST_F (PresetBarInWindow, MenuItemsLoadTheFileTheyShowedOrNothing)
{
    ASSERT_WINDOW_OPEN (harness);
    writeFile (folder().getChildFile ("a.preset"), presetDocument (R"(<PARAM id="depth" value="0.1"/>)"));
    writeFile (folder().getChildFile ("b.preset"), presetDocument (R"(<PARAM id="depth" value="0.2"/>)"));

    // The first file, chosen from the menu.
    ASSERT_TRUE (openUserSubmenu());
    chooseAndWait();
    EXPECT_EQ (label(), "a");
    EXPECT_NEAR (zalmor::testing::valueOf (processor, "depth"), 0.1f, 1e-6f);

    // The file the highlighted item names goes before the choice: nothing loads.
    ASSERT_TRUE (harness.ensureFocus());
    ASSERT_TRUE (openUserSubmenu());
    folder().getChildFile ("a.preset").deleteFile();
    chooseAndWait();
    EXPECT_EQ (label(), "a");
    EXPECT_NEAR (zalmor::testing::valueOf (processor, "depth"), 0.1f, 1e-6f);

    // A file that sorts first arrives while the menu is open: the item still loads what it showed.
    ASSERT_TRUE (harness.ensureFocus());
    ASSERT_TRUE (openUserSubmenu());
    writeFile (folder().getChildFile ("0.preset"), presetDocument (R"(<PARAM id="depth" value="0.9"/>)"));
    chooseAndWait();
    EXPECT_EQ (label(), "b");
    EXPECT_NEAR (zalmor::testing::valueOf (processor, "depth"), 0.2f, 1e-6f);
}

TEST_F (PresetBarInWindow, AMenuAnswerAfterTheEditorClosedDoesNothing)
{
    ASSERT_WINDOW_OPEN (harness);
    zalmor::testing::setParameter (processor, "depth", 0.8f);
    const auto before = desktopWindows();
    openPresetMenu();
    auto* menu = newMenuWindow (before);
    ASSERT_NE (menu, nullptr);

    // The host closes the editor (and opens a new one) while the menu is up. The menu is dismissed
    // (the framework does so itself once it notices its target has gone) and its answer arrives for
    // an editor that no longer exists; a sanitizer run reports any use of it.
    harness.reopenEditor();
    juce::PopupMenu::dismissAllActiveMenus();
    harness.pump (100);
    EXPECT_EQ (desktopWindows().count (menu), 0u);

    EXPECT_NEAR (zalmor::testing::valueOf (processor, "depth"), 0.8f, 1e-6f);
    EXPECT_EQ (processor.getCurrentPresetName(), "");
    EXPECT_EQ (label(), "Default");
}
} // namespace
