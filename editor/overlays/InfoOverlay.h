#pragma once

// The about panel: a translucent dark layer over the whole editor with centred lines of text
// (product, maker, version, credits, two web links, the rights notice), a "MIDI" button that opens
// the MIDI overview, and the hint "Click anywhere to exit". A click anywhere but on a link or the
// button, or Escape, dismisses it; it then deletes itself. It follows the editor's size and layout
// scale. The editor keeps no pointer to it but deletes any open panel when it closes. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class ZALMORAudioProcessorEditor;

namespace zalmor::editor
{
// A label that opens its web address in the default browser when clicked.
class LinkLabel : public juce::Label
{
public:
    LinkLabel (const juce::String& text, const juce::String& address);
    ~LinkLabel() override;

    void mouseDown (const juce::MouseEvent& event) override;

    const juce::String& getUrl() const noexcept { return url; }

private:
    juce::String url;
};

class InfoOverlay : public juce::Component,
                    public juce::KeyListener,
                    public juce::ComponentListener
{
public:
    // Adds itself on top of the owner, covering it; delete it through dismiss.
    explicit InfoOverlay (ZALMORAudioProcessorEditor& ownerEditor);
    ~InfoOverlay() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    // Leaves the owner and deletes the panel.
    void dismiss();
    // "MIDI: LEARNING" while a MIDI learn is armed, else "MIDI".
    void updateMidiButtonText();
    void layoutContent();

    // Deletes every panel open on the editor (when it closes).
    static void dismissAllOn (juce::Component& ownerEditor);

    // Design sizes of the text lines and the texts, top to bottom.
    struct Line
    {
        const char* text;
        float designSize;
        bool isLink;
    };
    static const Line lines[10];

    const juce::OwnedArray<juce::Component>& getContentItems() const noexcept { return contentItems; }
    juce::TextButton& getMidiButton() noexcept { return midiButton; }
    const juce::Label& getExitHint() const noexcept { return exitHint; }
    int getControlsHeight() const noexcept { return controlsHeight; }

private:
    float ownerScale() const;

    juce::Component::SafePointer<ZALMORAudioProcessorEditor> owner;
    juce::OwnedArray<juce::Component> contentItems;
    juce::Array<float> lineSizes;
    // The button's text grows with the button; JUCE's own look stops at 16 pixels.
    struct ButtonLook : juce::LookAndFeel_V4
    {
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    };
    ButtonLook buttonLook;
    juce::TextButton midiButton;
    juce::Label exitHint;
    int controlsHeight = 0;
    juce::Colour textColour { 0xffa8a6a1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoOverlay)
};
} // namespace zalmor::editor
