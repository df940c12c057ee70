#pragma once

// The editor test ground's real-window half: the editor inside a juce::DocumentWindow on the
// display (Xvfb in CI), driven through the window's ComponentPeer as a user would drive it, with
// the message loop pumped between steps. Without a display the harness fails the test; it never
// skips it.

#include "EditorTestSupport.h"

#include <set>

namespace zalmor::testing
{
class EditorWindowHarness
{
public:
    // Opens the window around a new editor of the processor; check isOpen() (or ASSERT_OPEN below).
    explicit EditorWindowHarness (ZALMORAudioProcessor& processor, ZALMORAudioProcessorEditor::TimeSource clock = {});
    ~EditorWindowHarness();

    bool isOpen() const;
    // Why the window could not be opened; empty when it is open.
    juce::String failure() const { return whyNotOpen; }

    juce::DocumentWindow& window() { return *documentWindow; }
    ZALMORAudioProcessorEditor& editor() { return *editorInstance; }
    juce::ComponentPeer& peer() { return *documentWindow->getPeer(); }

    // Mouse at a point in the editor's coordinates, through the peer. Each call pumps briefly.
    void mouseMove (juce::Point<int> inEditor);
    void mouseDown (juce::Point<int> inEditor, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void mouseDrag (juce::Point<int> inEditor, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    void mouseUp (juce::Point<int> inEditor);
    void click (juce::Point<int> inEditor, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
    // A press without running the loop afterwards, for a press that opens a menu the test then
    // answers by keyNow.
    void mouseDownNow (juce::Point<int> inEditor, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);

    // A key press delivered to the window's focused component, through the peer.
    bool pressKey (const juce::KeyPress& key);

    // A click at the centre of any showing component (also in the framework's own windows, such as
    // message boxes), through the peer of the window that holds it.
    void clickOn (juce::Component& target);

    // Closes the editor (the window stays) and opens a new one, as a host does on reopening.
    void reopenEditor();

    void pump (int milliseconds = 30) { pumpMessages (milliseconds); }

    // The framework's top-level windows (the editor's window, menus, dialogs) now, and the newest
    // one that is not in an earlier set: how a test sees that a menu opened.
    static std::set<juce::Component*> desktopWindows();
    static juce::Component* newDesktopWindow (const std::set<juce::Component*>& before);

    // A key straight to the window's peer, without running the loop (whose focus checks a display
    // without a window manager answers at random): an open menu takes it.
    void keyNow (int keyCode);

    // Gives the window the keyboard focus (back), as a user's click on it would. Call it before
    // opening something that takes the focus when it opens; pressKey calls it itself. It also waits
    // until JUCE counts the application as the one in front, without which a menu closes at once.
    // True when the window has the focus.
    bool ensureFocus();

private:
    void sendMouse (juce::Point<int> inEditor, juce::ModifierKeys mods, bool thenPump = true);

    ZALMORAudioProcessor& processor;
    ZALMORAudioProcessorEditor::TimeSource clockSource;
    std::unique_ptr<juce::DocumentWindow> documentWindow;
    std::unique_ptr<ZALMORAudioProcessorEditor> editorInstance;
    juce::String whyNotOpen;
};
} // namespace zalmor::testing

// Fails (never skips) the test when the window could not be opened.
#define ASSERT_WINDOW_OPEN(harness) ASSERT_TRUE ((harness).isOpen()) << (harness).failure().toStdString()
