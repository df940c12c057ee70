#pragma once

// The editor's own dialog: it darkens the whole window and shows a small centred panel with a title,
// a message or a one-line text field, and two buttons. Callers create it with new and keep no
// pointer; it reports its result once through its callback and deletes itself.
//
// It sits on the topmost component of the window that shows the editor, follows that component's
// size, and closes without calling back when the component it was opened over (the editor) or the
// window goes away, so no answer ever reaches a destroyed editor. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zalmor::editor
{
class ModalOverlay : public juce::Component,
                     public juce::KeyListener,
                     private juce::ComponentListener
{
public:
    // The confirmation form: empty button texts give "OK" and "Cancel"; the result is true for confirm.
    ModalOverlay (juce::Component& parent, const juce::String& title, const juce::String& message,
                  const juce::String& confirmText, const juce::String& cancelText,
                  std::function<void (bool)> onResult);

    // The text-entry form with "Save" and "Cancel"; the result comes with the field's text either way.
    ModalOverlay (juce::Component& parent, const juce::String& title, const juce::String& initialText,
                  std::function<void (bool, const juce::String&)> onResult);

    ~ModalOverlay() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    // Calls the form's callback (once) with the result, then closes.
    void finish (bool result);
    // Removes the dialog from its window and deletes it.
    void close();

    // Closes every open dialog that was opened over owner, without calling any callback.
    static void dismissAllOpenedBy (const juce::Component& owner);
    // Dialogs alive now, across all windows.
    static int getNumOpen() noexcept;

    // What the text field accepts: at most this many of the allowed characters.
    static constexpr int maximumTextLength = 23;
    static const juce::String allowedTextCharacters;
    // An initial text as the field shows it: characters outside the set removed, then cut to length.
    static juce::String restrictText (const juce::String& text);

    // The dialog's background rectangle: one colour over its whole area.
    class ColoredComponent : public juce::Component
    {
    public:
        explicit ColoredComponent (juce::Colour initialColour) : colour (initialColour) {}
        ~ColoredComponent() override = default;

        void paint (juce::Graphics& g) override { g.fillAll (colour); }

        using juce::Component::setColour;
        void setColour (juce::Colour newColour)
        {
            colour = newColour;
            repaint();
        }

        juce::Colour getColour() const noexcept { return colour; }

    private:
        juce::Colour colour;
    };

private:
    ModalOverlay (juce::Component& parent, const juce::String& title, bool confirmation);
    void dismiss();
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;

    ColoredComponent panel;
    juce::Label titleLabel;
    juce::Label messageLabel;
    juce::TextEditor textField;
    juce::TextButton confirmButton;
    juce::TextButton cancelButton;
    std::function<void (bool, const juce::String&)> textCallback;
    std::function<void (bool)> confirmCallback;
    bool isConfirmation;

    // The component the dialog was opened over, and the window's topmost component it covers.
    juce::Component::SafePointer<juce::Component> owner;
    juce::Component::SafePointer<juce::Component> host;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalOverlay)
};
} // namespace zalmor::editor
