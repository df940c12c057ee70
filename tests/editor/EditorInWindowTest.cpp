// The editor in a real window on the display, driven through the window's peer: resizing by its
// corner, dialogs answered by keys and clicks, dialogs that follow the window, and dialogs that go
// with the editor when the host closes it.

#include "support/EditorWindowHarness.h"

using zalmor::editor::ModalOverlay;
using zalmor::testing::EditorWindowHarness;

namespace
{
ModalOverlay* dialogOn (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (auto* overlay = dynamic_cast<ModalOverlay*> (child))
            return overlay;
    return nullptr;
}

juce::Point<int> resizerCorner (const juce::Component& editor)
{
    return { editor.getWidth() - 6, editor.getHeight() - 6 };
}
} // namespace

TEST (EditorInWindow, OpensAtTheDefaultSizeAndItsCornerKeepsTheLimitsAndTheRatio)
{
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness (processor);
    ASSERT_WINDOW_OPEN (harness);
    auto& editor = harness.editor();
    EXPECT_EQ (editor.getWidth(), 1024);
    EXPECT_EQ (editor.getHeight(), 690);
    EXPECT_TRUE (editor.isShowing());

    struct Drag
    {
        juce::Point<int> by;
        int width, height;
    };
    const Drag drags[] = {
        { { 5000, 4000 }, 4000, 2696 },   // beyond the largest size
        { { -6000, -6000 }, 1000, 674 },  // below the smallest
        { { 476, 0 }, 1476, 995 },        // wider only: the height follows the ratio
    };
    for (const auto& drag : drags)
    {
        const auto start = resizerCorner (editor);
        harness.mouseMove (start);
        harness.mouseDown (start);
        harness.mouseDrag (start + drag.by / 2);
        harness.mouseDrag (start + drag.by);
        harness.mouseUp (start + drag.by);
        harness.pump (50);
        EXPECT_NEAR (editor.getWidth(), drag.width, 1) << drag.by.toString();
        EXPECT_NEAR (editor.getHeight(), drag.height, 1) << drag.by.toString();
        // The window follows its content.
        EXPECT_EQ (harness.window().getContentComponent()->getBounds().getBottomRight(), harness.window().getLocalBounds().getBottomRight());
    }
}

TEST (EditorInWindow, DialogsAnswerEscapeReturnAndTypingThroughThePeer)
{
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness (processor);
    ASSERT_WINDOW_OPEN (harness);

    int confirmations = 0;
    bool confirmed = true;
    harness.ensureFocus();
    new ModalOverlay (harness.editor(), "Remove Preset", "Remove \"Lead\"?", "", "", [&] (bool r) { ++confirmations; confirmed = r; });
    auto* dialog = dialogOn (harness.window());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), harness.window().getLocalBounds());
    harness.pump (50);
    EXPECT_NE (dynamic_cast<juce::TextButton*> (juce::Component::getCurrentlyFocusedComponent()), nullptr) << "the confirm button has no keyboard focus";
    harness.pressKey (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_EQ (confirmations, 0);
    harness.pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (confirmations, 1);
    EXPECT_FALSE (confirmed);
    EXPECT_EQ (dialogOn (harness.window()), nullptr);

    // The text form: keys type into the field (the hyphen is refused); Return there does nothing.
    int saves = 0;
    bool saved = false;
    juce::String name;
    harness.ensureFocus();
    new ModalOverlay (harness.editor(), "Save Preset", "Lead", [&] (bool r, const juce::String& t) { ++saves; saved = r; name = t; });
    harness.pump (50);
    auto* field = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (dynamic_cast<juce::TextEditor*> (field), nullptr) << "the text field has no keyboard focus";
    for (const auto c : juce::String ("Ab-c 1"))
        harness.pressKey (juce::KeyPress (static_cast<int> (c), {}, c));
    harness.pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (saves, 0);
    ASSERT_NE (dialogOn (harness.window()), nullptr);

    // A click on the dark area gives the dialog the focus; Return then saves.
    harness.click ({ 30, 30 });
    EXPECT_EQ (saves, 0);
    harness.pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (saves, 1);
    EXPECT_TRUE (saved);
    EXPECT_EQ (name, "Abc 1"); // the initial text was selected, so typing replaced it
    EXPECT_EQ (ModalOverlay::getNumOpen(), 0);
}

TEST (EditorInWindow, ADialogCoversTheWholeWindowAfterItGrows)
{
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness (processor);
    ASSERT_WINDOW_OPEN (harness);
    auto& editor = harness.editor();

    int answers = 0;
    new ModalOverlay (editor, "Remove Preset", "Sure?", "", "", [&] (bool) { ++answers; });
    editor.setSize (2000, 1348);
    harness.pump (50);
    auto* dialog = dialogOn (harness.window());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), harness.window().getLocalBounds());

    // The editor's own corner, now under the dialog, takes no drag.
    const auto corner = resizerCorner (editor);
    harness.mouseDown (corner);
    harness.mouseDrag (corner - juce::Point<int> (500, 500));
    harness.mouseUp (corner - juce::Point<int> (500, 500));
    EXPECT_EQ (editor.getWidth(), 2000);
    EXPECT_EQ (answers, 0);
    dialog->finish (false);
}

TEST (EditorInWindow, ClosingTheEditorClosesItsDialogsWithoutAnswering)
{
    ZALMORAudioProcessor processor;
    EditorWindowHarness harness (processor);
    ASSERT_WINDOW_OPEN (harness);

    int answers = 0;
    for (int round = 0; round < 5; ++round)
    {
        new ModalOverlay (harness.editor(), "Save Preset", "Lead", [&] (bool, const juce::String&) { ++answers; });
        new ModalOverlay (harness.editor(), "Overwrite preset?", "Sure?", "", "", [&] (bool) { ++answers; });
        harness.pump (20);
        harness.reopenEditor();
        EXPECT_EQ (dialogOn (harness.window()), nullptr) << round;
        EXPECT_EQ (ModalOverlay::getNumOpen(), 0) << round;

        // A click where the dialog's button was reaches the new editor only.
        harness.click ({ 380, 370 });
        harness.pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    }
    EXPECT_EQ (answers, 0);
}
