// The editor's dialog without a display: its two forms, the text field's rules, the keys, the
// single self-deleting answer, and the mends: it follows the window's size and goes, unanswered,
// with the editor it was opened over or with the window.

#include "support/EditorTestSupport.h"

using zalmor::editor::ModalOverlay;

namespace
{
// The window a host gives the editor, with the editor inside it.
struct HostWindow
{
    HostWindow()
    {
        window.setSize (1024, 690);
        // A juce::Component starts out invisible, and getComponentAt finds nothing in an invisible
        // component, so the click test further down depends on this.
        window.setVisible (true);
        editor.setBounds (0, 0, 1024, 690);
        // The dialog is opened over the editor but becomes a child of the window that holds it,
        // which is why dialog() searches the window's children.
        window.addAndMakeVisible (editor);
    }

    // Gives the lowest dialog in the stacking order, or null without one. With several open, it is
    // not the top one that comes back.
    ModalOverlay* dialog() const
    {
        for (auto* child : window.getChildren())
            if (auto* overlay = dynamic_cast<ModalOverlay*> (child))
                return overlay;
        return nullptr;
    }

    // Counts only children of type T, since the index is lowered after the cast succeeds. With
    // index 1 the first button sees 1 and lowers it to 0, and the second button is returned.
    template <typename T>
    static T* find (ModalOverlay& overlay, int index = 0)
    {
        for (auto* child : overlay.getChildren())
            if (auto* c = dynamic_cast<T*> (child))
                if (index-- == 0)
                    return c;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the editor goes before the window it sits in.
    juce::Component window, editor;
};

// The functions handed out capture this, so an Answers object must stay in place for as long as a
// dialog may still call them. The count is kept beside the result because a result of false looks
// the same as no answer.
struct Answers
{
    int count = 0;
    bool result = false;
    juce::String text;
    std::function<void (bool)> confirm()
    {
        return [this] (bool r) { ++count; result = r; };
    }
    std::function<void (bool, const juce::String&)> entry()
    {
        return [this] (bool r, const juce::String& t) { ++count; result = r; text = t; };
    }
};
} // namespace

TEST (ModalOverlay, LaysOutBothFormsOverTheWholeWindow)
{
    HostWindow host;
    Answers answers;
    // The pointer from new is dropped on purpose: the dialog puts itself on the window and deletes
    // itself once it has answered. The tests fetch it back through host.dialog().
    new ModalOverlay (host.editor, "Remove Preset", "Remove \"Lead\"?", "", "", answers.confirm());
    auto* confirmation = host.dialog();
    ASSERT_NE (confirmation, nullptr);
    EXPECT_EQ (confirmation->getBounds(), host.window.getLocalBounds());
    EXPECT_EQ (host.window.getChildren().getLast(), confirmation); // the top child

    auto* panel = HostWindow::find<ModalOverlay::ColoredComponent> (*confirmation);
    ASSERT_NE (panel, nullptr);
    // The panel of 520 x 160 is centred: (1024 - 520) / 2 = 252 and (690 - 160) / 2 = 265. The
    // labels start 12 pixels further in, which leaves 520 - 24 = 496 for their width.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (252, 265, 520, 160));
    EXPECT_EQ (panel->getColour(), juce::Colour (0xff3c3c3c));
    auto* title = HostWindow::find<juce::Label> (*confirmation, 0);
    auto* message = HostWindow::find<juce::Label> (*confirmation, 1);
    EXPECT_EQ (title->getBounds(), juce::Rectangle<int> (264, 277, 496, 22));
    EXPECT_EQ (message->getBounds(), juce::Rectangle<int> (264, 299, 496, 72));
    EXPECT_EQ (message->getText(), "Remove \"Lead\"?");
    auto* ok = HostWindow::find<juce::TextButton> (*confirmation, 0);
    auto* cancel = HostWindow::find<juce::TextButton> (*confirmation, 1);
    EXPECT_EQ (ok->getButtonText(), "OK");
    EXPECT_EQ (cancel->getButtonText(), "Cancel");
    // The 496 pixels are split into halves of 248, and each button is inset by 4 on either side:
    // 264 + 4 = 268 with width 240, then 264 + 248 + 4 = 516.
    EXPECT_EQ (ok->getBounds(), juce::Rectangle<int> (268, 375, 240, 28));
    EXPECT_EQ (cancel->getBounds(), juce::Rectangle<int> (516, 375, 240, 28));

    // Black at 65 % around the panel.
    const auto shot = host.window.createComponentSnapshot (host.window.getLocalBounds());
    EXPECT_EQ (shot.getPixelAt (20, 20).getRed(), 0);
    // 0.65 x 255 = 165.75, so 166 with one step of tolerance. The window under it paints nothing,
    // so the alpha measured is that of the dialog alone.
    EXPECT_NEAR (shot.getPixelAt (20, 20).getAlpha(), 166, 1);
    // Closes the first dialog, so that host.dialog() below finds the second one.
    confirmation->finish (false);

    new ModalOverlay (host.editor, "Save Preset", "Lead", answers.entry());
    auto* entry = host.dialog();
    ASSERT_NE (entry, nullptr);
    // The text form is 110 high, so its top lies at (690 - 110) / 2 = 290.
    EXPECT_EQ (HostWindow::find<ModalOverlay::ColoredComponent> (*entry)->getBounds(), juce::Rectangle<int> (252, 290, 520, 110));
    EXPECT_EQ (HostWindow::find<juce::TextEditor> (*entry)->getBounds(), juce::Rectangle<int> (264, 324, 496, 28));
    EXPECT_EQ (HostWindow::find<juce::TextButton> (*entry, 0)->getButtonText(), "Save");
    EXPECT_EQ (HostWindow::find<juce::TextButton> (*entry, 0)->getBounds(), juce::Rectangle<int> (268, 356, 240, 20));
    EXPECT_EQ (HostWindow::find<juce::TextButton> (*entry, 1)->getButtonText(), "Cancel");
    entry->finish (false);
    EXPECT_EQ (ModalOverlay::getNumOpen(), 0);
}

// Characters outside the set are removed before the length is cut. The dashed row shows the order:
// its 25 letters lose their dashes first and then keep 23, up to w, whereas cutting first would
// leave 12 letters, up to l. Accented letters count as outside the set.
TEST (ModalOverlay, TheTextFieldTakesOnlyTwentyThreeLettersDigitsAndSpaces)
{
    struct Case
    {
        const char* initial;
        const char* shown;
    };
    const Case cases[] = {
        { "Lead", "Lead" },
        { "My-Preset.v2", "MyPresetv2" },
        { "Caf\xc3\xa9 Cr\xc3\xa8me", "Caf Crme" },
        { "abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvw" },
        { "a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q-r-s-t-u-v-w-x-y", "abcdefghijklmnopqrstuvw" },
        { "   ", "   " },
    };
    for (const auto& c : cases)
    {
        HostWindow host;
        Answers answers;
        new ModalOverlay (host.editor, "Save Preset", juce::String::fromUTF8 (c.initial), answers.entry());
        auto* field = HostWindow::find<juce::TextEditor> (*host.dialog());
        EXPECT_EQ (field->getText(), juce::String::fromUTF8 (c.shown)) << c.initial;

        // Typing more changes nothing once full, and nothing outside the set gets in.
        field->moveCaretToEnd();
        // None of these three characters is in the set, so the field must stay as it is whether it
        // is full or not.
        field->insertTextAtCaret (juce::String::fromUTF8 ("-.\xc3\xa9"));
        EXPECT_EQ (field->getText(), juce::String::fromUTF8 (c.shown)) << c.initial;

        // Cancel still hands over the field's text, untrimmed.
        HostWindow::find<juce::TextButton> (*host.dialog(), 1)->triggerClick();
        // triggerClick only posts the click; it is carried out when messages are pumped.
        zalmor::testing::pumpMessages (20);
        EXPECT_EQ (answers.count, 1);
        EXPECT_FALSE (answers.result);
        // The caller gets the text with a refusal too, and the row of three blanks arrives as
        // three blanks, so trimming is left to the callback.
        EXPECT_EQ (answers.text, juce::String::fromUTF8 (c.shown));
        EXPECT_EQ (host.dialog(), nullptr);
    }
}

TEST (ModalOverlay, ReturnSpaceAndEscapeAnswerOnlyWithoutModifiers)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    struct Case
    {
        KeyPress key;
        // Says whether the dialog takes the key. An unused key must be reported as such and leave
        // the dialog open.
        bool used;
        bool result;
    };
    const Case cases[] = {
        { KeyPress (KeyPress::returnKey), true, true },
        { KeyPress (KeyPress::spaceKey), true, true },
        { KeyPress (KeyPress::escapeKey), true, false },
        { KeyPress (KeyPress::escapeKey, ModifierKeys::ctrlModifier, 0), false, false },
        { KeyPress (KeyPress::returnKey, ModifierKeys::shiftModifier, 0), false, false },
        { KeyPress (KeyPress::spaceKey, ModifierKeys::altModifier, 0), false, false },
        { KeyPress ('y'), false, false },
    };
    for (const auto& c : cases)
    {
        HostWindow host;
        Answers answers;
        new ModalOverlay (host.editor, "Overwrite preset?", "\"Lead\" exists.", "Overwrite", "Keep", answers.confirm());
        auto* dialog = host.dialog();
        EXPECT_EQ (HostWindow::find<juce::TextButton> (*dialog, 0)->getButtonText(), "Overwrite");
        EXPECT_EQ (HostWindow::find<juce::TextButton> (*dialog, 1)->getButtonText(), "Keep");

        // A key that answers deletes the dialog during this call, so the pointer must not be used
        // afterwards; the checks below ask the host instead.
        EXPECT_EQ (dialog->keyPressed (c.key, dialog), c.used) << c.key.getTextDescription();
        EXPECT_EQ (answers.count, c.used ? 1 : 0) << c.key.getTextDescription();
        // For an unused key this is just the initial false, so the count above is what tells it
        // apart from Escape.
        EXPECT_EQ (answers.result, c.result) << c.key.getTextDescription();
        EXPECT_EQ (host.dialog() == nullptr, c.used) << c.key.getTextDescription();
        // The unused keys leave a dialog behind, which is closed here so that none is carried into
        // the next case.
        if (auto* left = host.dialog())
            left->finish (false);
    }
}

// The second dialog is created while the first is still inside finish. The first must then remove
// only itself, and its callback must run a single time.
TEST (ModalOverlay, AnswersOnceAndMayOpenTheNextDialogFromItsCallback)
{
    HostWindow host;
    int saves = 0, overwrites = 0;
    new ModalOverlay (host.editor, "Save Preset", "Lead",
                      [&] (bool, const juce::String& name)
                      {
                          ++saves;
                          new ModalOverlay (host.editor, "Overwrite preset?", name, "", "", [&] (bool) { ++overwrites; });
                      });
    auto* save = host.dialog();
    save->finish (true);
    EXPECT_EQ (saves, 1);
    // The save dialog is gone; the confirmation it opened stays on the window.
    ASSERT_EQ (ModalOverlay::getNumOpen(), 1);
    auto* overwrite = host.dialog();
    ASSERT_NE (overwrite, nullptr);
    // Label 0 is the title and label 1 the message, so this shows that the field's text came
    // through the first callback into the second dialog.
    EXPECT_EQ (HostWindow::find<juce::Label> (*overwrite, 1)->getText(), "Lead");
    overwrite->finish (true);
    EXPECT_EQ (overwrites, 1);
    EXPECT_EQ (ModalOverlay::getNumOpen(), 0);
}

TEST (ModalOverlay, FollowsTheWindowWhenItGrowsSoNothingUncoveredTakesClicks)
{
    HostWindow host;
    Answers answers;
    new ModalOverlay (host.editor, "Remove Preset", "Sure?", "", "", answers.confirm());
    auto* dialog = host.dialog();

    // Only the window and the editor are resized; the dialog has to notice by itself and lay out
    // its panel again, now at (2000 - 520) / 2 = 740 and (1348 - 160) / 2 = 594.
    host.window.setSize (2000, 1348);
    host.editor.setSize (2000, 1348);
    EXPECT_EQ (dialog->getBounds(), host.window.getLocalBounds());
    EXPECT_EQ (HostWindow::find<ModalOverlay::ColoredComponent> (*dialog)->getBounds(), juce::Rectangle<int> (740, 594, 520, 160));
    // A click in the newly uncovered corner lands on the dialog, not on the editor below.
    EXPECT_EQ (host.window.getComponentAt (1990, 1340), dialog);
    dialog->finish (false);
}

// A juce::Component does not delete its children, so a dialog has to free itself when its window
// or its editor goes. Two are opened at once to show that handling the first does not cause the
// second to be skipped.
TEST (ModalOverlay, GoesUnansweredWithTheEditorOrTheWindow)
{
    for (const bool closeWindow : { false, true })
    {
        auto window = std::make_unique<juce::Component>();
        auto editor = std::make_unique<juce::Component>();
        window->setSize (1024, 690);
        window->addAndMakeVisible (*editor);
        Answers answers;
        new ModalOverlay (*editor, "Save Preset", "Lead", answers.entry());
        new ModalOverlay (*editor, "Remove Preset", "Sure?", "", "", answers.confirm());
        ASSERT_EQ (ModalOverlay::getNumOpen(), 2);

        if (closeWindow)
            window.reset();
        else
            editor.reset();
        EXPECT_EQ (ModalOverlay::getNumOpen(), 0) << closeWindow;
        // Both dialogs report to the same object, so a single call from either would show here.
        EXPECT_EQ (answers.count, 0) << closeWindow;
        if (window != nullptr)
        {
            // Only the pass that closes the editor still has a window to look at; the editor and
            // both dialogs must have left it.
            EXPECT_EQ (window->getNumChildComponents(), 0);
        }
    }
}

// Both dialogs are children of the same window, so the parent can't tell them apart; what counts
// is the editor that was passed in when each was opened.
TEST (ModalOverlay, AnEditorClosesOnlyItsOwnDialogs)
{
    HostWindow host;
    juce::Component otherEditor;
    host.window.addAndMakeVisible (otherEditor);
    Answers mine, theirs;
    new ModalOverlay (host.editor, "Remove Preset", "Sure?", "", "", mine.confirm());
    new ModalOverlay (otherEditor, "Remove Preset", "Sure?", "", "", theirs.confirm());

    ModalOverlay::dismissAllOpenedBy (host.editor);
    EXPECT_EQ (ModalOverlay::getNumOpen(), 1);
    EXPECT_EQ (mine.count, 0);
    // With the first one dismissed, this can only be the other editor's dialog, and it must still
    // be able to answer.
    host.dialog()->finish (true);
    EXPECT_EQ (theirs.count, 1);
}

// The callback destroys the window, and the dialog with it, while finish is still running. After
// calling it, finish must not touch a member unless it has made sure that the dialog still exists.
TEST (ModalOverlay, ACallbackThatClosesTheWindowDoesNotTouchTheDeletedDialog)
{
    auto window = std::make_unique<juce::Component>();
    window->setSize (1024, 690);
    int answers = 0;
    // The opener is the window itself, with no editor inside it, and the dialog then becomes a
    // direct child of that component.
    new ModalOverlay (*window, "Remove Preset", "Sure?", "", "", [&] (bool) { ++answers; window.reset(); });
    ASSERT_EQ (window->getNumChildComponents(), 1);
    auto* dialog = dynamic_cast<ModalOverlay*> (window->getChildComponent (0));
    ASSERT_NE (dialog, nullptr);
    dialog->finish (true);
    EXPECT_EQ (answers, 1);
    EXPECT_EQ (ModalOverlay::getNumOpen(), 0);
}
