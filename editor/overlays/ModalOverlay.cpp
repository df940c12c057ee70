/*
 * Runs a dialog that covers the whole top-level window and asks either for a yes or no or for a
 * line of text. Both public constructors delegate to a shared one that attaches the dialog to the
 * window, registers it in a list of live dialogs and wires the buttons; they then add their own
 * content and callback. Buttons and keys lead to finish, which reports once and closes. The
 * dismiss path closes without reporting, for when the owner or the window goes away. Either way
 * the object deletes itself.
 */
#include "editor/overlays/ModalOverlay.h"

#include "editor/FontFamily.h"

#include <algorithm>
#include <utility>

namespace zalmor::editor
{
namespace
{
// Every dialog alive, so an owner can close its own before it goes. Message thread only.
juce::Array<ModalOverlay*>& openDialogs()
{
    static juce::Array<ModalOverlay*> dialogs;
    return dialogs;
}

// The framework's dark grey with red, green and blue times 1/1.4: 0xff3c3c3c.
juce::Colour panelColour()
{
    return juce::Colours::darkgrey.darker (0.4f);
}
} // namespace

const juce::String ModalOverlay::allowedTextCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

juce::String ModalOverlay::restrictText (const juce::String& text)
{
    // Filters before cutting, so characters that are dropped do not use up the permitted length.
    return text.retainCharacters (allowedTextCharacters).substring (0, maximumTextLength);
}

ModalOverlay::ModalOverlay (juce::Component& parent, const juce::String& title, bool confirmation)
    : panel (juce::Colours::darkgrey),
      confirmButton ("OK"),
      cancelButton ("Cancel"),
      isConfirmation (confirmation),
      owner (&parent)
{
    // Paired with the removal in the destructor, so the list never holds a deleted dialog.
    openDialogs().add (this);
    setOpaque (false);

    auto* top = parent.getTopLevelComponent();
    host = top;
    setVisible (true);
    top->addChildComponent (this);
    // Triggers the first resized, which reads isConfirmation; that is why the flag is set in the
    // initialiser list. The delegating constructors call resized again once their content is
    // added.
    setBounds (top->getLocalBounds());

    // Follow the window's size, and go with the editor or the window.
    top->addComponentListener (this);
    if (top != &parent)
        parent.addComponentListener (this);

    addAndMakeVisible (panel);
    panel.setColour (panelColour());

    addAndMakeVisible (titleLabel);
    titleLabel.setFont (editorFont (15.0f));
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    textField.setMultiLine (false);
    textField.setReturnKeyStartsNewLine (false);
    textField.setScrollbarsShown (false);
    textField.setCaretVisible (true);

    addAndMakeVisible (confirmButton);
    addAndMakeVisible (cancelButton);
    // Capturing this is sound because the buttons are members and cannot outlive the dialog.
    confirmButton.onClick = [this] { finish (true); };
    cancelButton.onClick = [this] { finish (false); };

    setWantsKeyboardFocus (true);
    addKeyListener (this);
}

ModalOverlay::ModalOverlay (juce::Component& parent, const juce::String& title, const juce::String& message,
                            const juce::String& confirmText, const juce::String& cancelText,
                            std::function<void (bool)> onResult)
    : ModalOverlay (parent, title, true)
{
    // Set only here, as textCallback is only in the text constructor; finish picks between them by
    // isConfirmation.
    confirmCallback = std::move (onResult);

    addAndMakeVisible (messageLabel);
    messageLabel.setFont (editorFont (15.0f));
    messageLabel.setText (message, juce::dontSendNotification);
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    messageLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    // Empty button texts fall back to the defaults.
    confirmButton.setButtonText (confirmText.isNotEmpty() ? confirmText : juce::String ("OK"));
    cancelButton.setButtonText (cancelText.isNotEmpty() ? cancelText : juce::String ("Cancel"));

    resized();
    if (isShowing())
        confirmButton.grabKeyboardFocus();
}

ModalOverlay::ModalOverlay (juce::Component& parent, const juce::String& title, const juce::String& initialText,
                            std::function<void (bool, const juce::String&)> onResult)
    : ModalOverlay (parent, title, false)
{
    textCallback = std::move (onResult);

    addAndMakeVisible (textField);
    textField.setInputRestrictions (maximumTextLength, allowedTextCharacters);
    // The starting text is held to the same characters and length as typed text, so the field does
    // not open with something the user could not enter.
    textField.setText (restrictText (initialText), true);
    // Typing at once replaces the suggested text.
    textField.setSelectAllWhenFocused (true);

    confirmButton.setButtonText ("Save");
    cancelButton.setButtonText ("Cancel");

    resized();
    if (isShowing())
        textField.grabKeyboardFocus();
}

ModalOverlay::~ModalOverlay()
{
    removeKeyListener (this);
    // Both pointers may name the same component, when the parent is itself the top level; the
    // second removal then does nothing.
    if (host != nullptr)
        host->removeComponentListener (this);
    if (owner != nullptr)
        owner->removeComponentListener (this);
    openDialogs().removeFirstMatchingValue (this);
}

void ModalOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.65f));
}

// Centres a panel at most 520 wide, with the title, the content and a button row below each other.
// For a text dialog in a window 800 wide, pw is 520, rem is 110 - 46 - 36 = 28 and the buttons are
// 20 high; a confirmation has rem 72, capped at 36, which gives 28.
void ModalOverlay::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int pw = std::min (w - 80, 520);
    const int ph = isConfirmation ? 160 : 110;
    const int px = (w - pw) / 2;
    const int py = (h - ph) / 2;

    panel.setBounds (px, py, pw, ph);
    panel.setColour (panelColour());

    titleLabel.setBounds (px + 12, py + 12, pw - 24, 22);

    const int contentHeight = isConfirmation ? 72 : 28;
    if (isConfirmation)
        messageLabel.setBounds (px + 12, py + 34, pw - 24, contentHeight);
    else
        textField.setBounds (px + 12, py + 34, pw - 24, contentHeight);

    const int rem = ph - 46 - (isConfirmation ? 42 : 36);
    const int rowY = py + 34 + contentHeight + 4;
    const int bh = std::max (0, std::min (36, rem) - 8);
    // With pw 520, half is 248: both buttons are 240 wide, 8 apart and 16 from the panel's edges.
    // The limits at 0 keep a very narrow window from producing negative widths.
    const int half = (pw - 24) / 2;
    confirmButton.setBounds (px + 16, rowY, std::max (0, half - 8), bh);
    cancelButton.setBounds (px + 16 + half, rowY, std::max (0, pw - 24 - half - 8), bh);
}

bool ModalOverlay::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    // Combinations with shift, control or alt are passed on, so shift and Return together do not
    // confirm.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::spaceKey))
    {
        finish (true);
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        finish (false);
        return true;
    }
    return false;
}

void ModalOverlay::finish (bool result)
{
    if (finished)
        return;
    // Set before the callback runs, so a second click or key press during it cannot report again.
    finished = true;

    // The callback may open another dialog, or close the window (and with it this one), so it runs
    // from a local copy and the dialog closes only when it still exists.
    const SafePointer<ModalOverlay> self (this);
    if (isConfirmation)
    {
        if (auto callback = std::exchange (confirmCallback, nullptr))
            callback (result);
    }
    else if (auto callback = std::exchange (textCallback, nullptr))
    {
        // The text is handed over on cancel too; the callback must check the result before using
        // it.
        callback (result, textField.getText());
    }

    if (self != nullptr)
        close();
}

void ModalOverlay::close()
{
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    // Must stay the last step, here and in every caller, since no member exists after it.
    delete this;
}

// Closes without an answer: the callbacks are dropped first, so code belonging to an owner that is
// going away is not called.
void ModalOverlay::dismiss()
{
    finished = true;
    confirmCallback = nullptr;
    textCallback = nullptr;
    close();
}

void ModalOverlay::dismissAllOpenedBy (const juce::Component& ownerComponent)
{
    // Walks a copy, because each dismissal takes an entry out of the real list. The contains check
    // comes before the pointer is used, as closing one dialog may have deleted another.
    for (auto* dialog : juce::Array<ModalOverlay*> (openDialogs()))
        if (openDialogs().contains (dialog) && dialog->owner.getComponent() == &ownerComponent)
            dialog->dismiss();
}

int ModalOverlay::getNumOpen() noexcept
{
    return openDialogs().size();
}

void ModalOverlay::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // A mere move of the window needs nothing, since the dialog's bounds are relative to it;
    // resizing the owner inside the window is ignored too.
    if (wasResized && &component == host.getComponent())
        setBounds (component.getLocalBounds());
}

void ModalOverlay::componentBeingDeleted (juce::Component&)
{
    // Reached for the window or the owner, whichever goes first.
    dismiss();
}
} // namespace zalmor::editor
