/*
 * Puts an editor into a real desktop window and feeds mouse and key events to the window's peer,
 * running the message loop between most steps so their effects arrive. The constructor records a
 * reason instead of throwing when no window can be had, so isOpen has to be checked before
 * anything that uses the window or the editor. The harness owns both, while the processor is only
 * referenced and must outlive it. Mouse calls share JUCE's global modifier state, so a press stays
 * held until a release is sent.
 */
#include "EditorWindowHarness.h"

namespace zalmor::testing
{
namespace
{
class TestWindow : public juce::DocumentWindow
{
public:
    TestWindow() : juce::DocumentWindow ("ZALMOR editor test", juce::Colours::black, 0, true)
    {
        // A native title bar: without a window manager the content then starts at the peer's origin.
        setUsingNativeTitleBar (true);
        // As a host's window, it passes the keyboard focus on to what it holds. A focus event from
        // the display that arrives late then leaves a focused dialog field focused, where a window
        // that wants the focus itself would take it back.
        setWantsKeyboardFocus (false);
    }
    // The harness alone decides when the window goes, so a close request does nothing; the base
    // class version asserts.
    void closeButtonPressed() override {}
};
} // namespace

EditorWindowHarness::EditorWindowHarness (ZALMORAudioProcessor& processorToEdit, ZALMORAudioProcessorEditor::TimeSource clock)
    : processor (processorToEdit), clockSource (std::move (clock))
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        whyNotOpen = "no display: the window tests need an X server (CI starts Xvfb; locally use xvfb-run)";
        return;
    }

    documentWindow = std::make_unique<TestWindow>();
    editorInstance = std::make_unique<ZALMORAudioProcessorEditor> (processor, clockSource);
    // Non-owned, because editorInstance deletes the editor; the true makes the window take the
    // editor's size.
    documentWindow->setContentNonOwned (editorInstance.get(), true);
    documentWindow->setTopLeftPosition (0, 0);
    documentWindow->setVisible (true);
    documentWindow->toFront (true);
    pump (100);

    if (documentWindow->getPeer() == nullptr)
        whyNotOpen = "the window has no peer on the display";
    else
        ensureFocus();
}

bool EditorWindowHarness::ensureFocus()
{
    // Another program's window may have taken the X focus, or a closed window left it nowhere: take
    // it back, and give JUCE the time to see it and to hand the keyboard focus back to the
    // component inside that had it.
    const auto focused = [this] { return peer().isFocused() && juce::Process::isForegroundProcess(); };
    if (focused())
        return true;
    // At most 100 rounds of 10 ms, so a display that never grants the focus costs about a second
    // and then gives false.
    for (int attempt = 0; attempt < 100 && ! focused(); ++attempt)
    {
        documentWindow->toFront (true);
        peer().grabFocus();
        pump (10);
    }
    pump (30);
    // Asked again, since the focus may have moved during the last pump.
    return focused();
}

EditorWindowHarness::~EditorWindowHarness()
{
    // The window does not own the editor, so it lets go of it before the editor is deleted.
    // Without a display there is no window to clear.
    if (documentWindow != nullptr)
        documentWindow->clearContentComponent();
    editorInstance.reset();
    documentWindow.reset();
    pump (10);
}

bool EditorWindowHarness::isOpen() const
{
    return documentWindow != nullptr && documentWindow->getPeer() != nullptr && whyNotOpen.isEmpty();
}

void EditorWindowHarness::sendMouse (juce::Point<int> inEditor, juce::ModifierKeys mods, bool thenPump)
{
    // The peer expects window coordinates: with the editor at (4, 6) in the window, the editor
    // point (10, 20) is sent as (14, 26).
    const auto inWindow = documentWindow->getLocalPoint (editorInstance.get(), inEditor);
    // Code that asks for the current modifiers while handling the event must see the same buttons
    // as the event carries.
    juce::ModifierKeys::currentModifiers = mods;
    peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::Time::currentTimeMillis());
    if (thenPump)
        pump (10);
}

// JUCE tells the kinds of event apart by the change in held buttons: none to left is a press, left
// to left a drag, left to none a release. That is why press and drag send the same thing, and move
// and release too.
void EditorWindowHarness::mouseMove (juce::Point<int> inEditor) { sendMouse (inEditor, {}); }
void EditorWindowHarness::mouseDown (juce::Point<int> inEditor, juce::ModifierKeys buttons) { sendMouse (inEditor, buttons); }
void EditorWindowHarness::mouseDrag (juce::Point<int> inEditor, juce::ModifierKeys buttons) { sendMouse (inEditor, buttons); }
void EditorWindowHarness::mouseDownNow (juce::Point<int> inEditor, juce::ModifierKeys buttons) { sendMouse (inEditor, buttons, false); }
void EditorWindowHarness::mouseUp (juce::Point<int> inEditor) { sendMouse (inEditor, {}); }

void EditorWindowHarness::click (juce::Point<int> inEditor, juce::ModifierKeys buttons)
{
    mouseMove (inEditor);
    mouseDown (inEditor, buttons);
    mouseUp (inEditor);
}

bool EditorWindowHarness::pressKey (const juce::KeyPress& key)
{
    ensureFocus();
    juce::ModifierKeys::currentModifiers = key.getModifiers();
    const bool used = peer().handleKeyPress (key);
    // Cleared so that a Ctrl or Shift from this key does not leak into later events.
    juce::ModifierKeys::currentModifiers = {};
    pump (10);
    return used;
}

void EditorWindowHarness::clickOn (juce::Component& target)
{
    auto* targetPeer = target.getPeer();
    if (targetPeer == nullptr)
        return;
    // Relative to the component of the target's own peer, which can be another window than the
    // harness's.
    const auto at = targetPeer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    // No button, left button, no button: a move onto the target, a press and a release.
    for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
    {
        juce::ModifierKeys::currentModifiers = mods;
        targetPeer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        pump (10);
    }
}

std::set<juce::Component*> EditorWindowHarness::desktopWindows()
{
    std::set<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        windows.insert (desktop.getComponent (i));
    return windows;
}

juce::Component* EditorWindowHarness::newDesktopWindow (const std::set<juce::Component*>& before)
{
    auto& desktop = juce::Desktop::getInstance();
    // Runs from the end of the list, where the frontmost window is: with A known before and A, B,
    // C open now, the answer is C. Null means nothing new has opened.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (before.count (desktop.getComponent (i)) == 0)
            return desktop.getComponent (i);
    return nullptr;
}

void EditorWindowHarness::keyNow (int keyCode)
{
    peer().handleKeyPress (juce::KeyPress (keyCode));
}

// The old editor is gone before the new one is built, so references taken from editor() earlier
// are dead afterwards. The processor keeps its state, and the stored clock source serves the new
// editor as well.
void EditorWindowHarness::reopenEditor()
{
    documentWindow->clearContentComponent();
    editorInstance.reset();
    editorInstance = std::make_unique<ZALMORAudioProcessorEditor> (processor, clockSource);
    documentWindow->setContentNonOwned (editorInstance.get(), true);
    pump (30);
}
} // namespace zalmor::testing
