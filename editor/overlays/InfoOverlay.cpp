/*
 * Shows a panel of text lines, a button and a hint over its owner, and deletes itself when
 * dismissed. The constructor attaches it to the owner, both as a child and as a component
 * listener, then builds the content from the lines table and lays it out. Owner size changes come
 * in through componentMovedOrResized and end in layoutContent, which recomputes fonts and
 * positions from the owner's scale. Clicks and Escape end in dismiss, after which the object no
 * longer exists.
 */
#include "editor/overlays/InfoOverlay.h"

#include "editor/FontFamily.h"
#include "editor/PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace zalmor::editor
{
namespace
{
int nearest (float x)
{
    return static_cast<int> (std::round (x));
}

juce::Font lineFont (float height, int style)
{
    return editorFont (height, style);
}
} // namespace

//==============================================================================
LinkLabel::LinkLabel (const juce::String& text, const juce::String& address)
    : juce::Label ({}, text), url (address)
{
    setInterceptsMouseClicks (true, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

LinkLabel::~LinkLabel() = default;

void LinkLabel::mouseDown (const juce::MouseEvent&)
{
    // A link made with an empty address ignores the click.
    if (url.isNotEmpty())
        juce::URL (url).launchInDefaultBrowser();
}

//==============================================================================
const InfoOverlay::Line InfoOverlay::lines[10] = {
    { "ZALMOR", 70.0f, false },
    { "By Veldra Sound", 40.0f, false },
    { "Version 2.5", 30.0f, false },
    { "", 0.0f, false },
    { "Sound and software by the Veldra Sound team", 25.0f, false },
    { "Amplifier, pedal and rack artwork by Veldra Sound", 25.0f, false },
    { "Logo by Quellbrook Design", 25.0f, false },
    { "https://quellbrook.invalid", 25.0f, true },
    { "https://veldra.invalid", 25.0f, true },
    { "(c) Veldra Sound. All rights reserved.", 25.0f, false },
};

InfoOverlay::InfoOverlay (ZALMORAudioProcessorEditor& ownerEditor)
    : owner (&ownerEditor), midiButton ("MIDI")
{
    setOpaque (false);

    ownerEditor.addAndMakeVisible (this);
    // This already triggers resized and a first layout while contentItems is still empty, so the
    // layout code must cope with no lines.
    setBounds (0, 0, ownerEditor.getWidth(), ownerEditor.getHeight());
    ownerEditor.addComponentListener (this);

    const float s = ownerScale();
    for (const auto& line : lines)
    {
        auto* label = line.isLink ? new LinkLabel (line.text, line.text) : new juce::Label ({}, line.text);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, textColour);
        label->setFont (lineFont (line.designSize * s, juce::Font::bold));
        // Plain lines let clicks through to the panel, which closes on them; links take their own.
        if (! line.isLink)
            label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
        contentItems.add (label);
        // Kept index for index with contentItems, so that layoutContent can derive each font again
        // from its design size when the scale changes.
        lineSizes.add (line.designSize);
    }

    midiButton.setLookAndFeel (&buttonLook);
    midiButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2a2c33));
    midiButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffbd68));
    // The panel stays open while the overview shows; the overview belongs to the editor, which may
    // be gone by the time this runs.
    midiButton.onClick = [editor = owner, button = juce::Component::SafePointer<juce::TextButton> (&midiButton)]
    {
        if (editor != nullptr)
            editor->showMidiOverview (button.getComponent());
    };
    addAndMakeVisible (midiButton);
    updateMidiButtonText();

    exitHint.setJustificationType (juce::Justification::centred);
    exitHint.setText ("Click anywhere to exit", juce::dontSendNotification);
    exitHint.setColour (juce::Label::textColourId, textColour.withAlpha (0.7f));
    exitHint.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (exitHint);

    // Lays out again now that the lines, the button and the hint exist.
    layoutContent();

    setWantsKeyboardFocus (true);
    addKeyListener (this);
    toFront (true);
    // JUCE expects a component to be on screen before it takes the focus; without focus in the
    // panel, Escape does not arrive here.
    if (isShowing())
        grabKeyboardFocus();
    repaint();
}

InfoOverlay::~InfoOverlay()
{
    // The safe pointer is null when the owner was destroyed first, and then there is nothing left
    // to unregister from.
    if (owner != nullptr)
        owner->removeComponentListener (this);
    removeKeyListener (this);
    // JUCE requires a look-and-feel to be unused when it is destroyed, so the button lets go of
    // buttonLook before the members are torn down.
    midiButton.setLookAndFeel (nullptr);
    // The lines go last to first.
    for (int i = contentItems.size(); --i >= 0;)
        contentItems.remove (i);
}

juce::Font InfoOverlay::ButtonLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return lineFont (0.5f * static_cast<float> (buttonHeight), juce::Font::plain);
}

float InfoOverlay::ownerScale() const
{
    // A scale of 1 keeps the layout usable once the owner is gone.
    return owner != nullptr ? owner->getLayoutScale() : 1.0f;
}

void InfoOverlay::updateMidiButtonText()
{
    // A negative learnRequest means that no learn is armed; 0 already counts as one.
    const bool learning = owner != nullptr && static_cast<ZALMORAudioProcessor*> (owner->getAudioProcessor())->midiMappings.learnRequest.load() >= 0;
    midiButton.setButtonText (learning ? "MIDI: LEARNING" : "MIDI");
}

// Stacks the lines, the button and the hint as one block centred in the height. At scale 1 the gap
// is 10 and a row 40, so the controls take 3 * 10 + 2 * 40 = 110 pixels: a gap above the button,
// one between button and hint, and one below the hint.
void InfoOverlay::layoutContent()
{
    const float s = ownerScale();
    const int gap = std::max (4, nearest (10.0f * s));
    const int rowH = std::max (24, nearest (40.0f * s));
    controlsHeight = 3 * gap + 2 * rowH;

    // Leaves 40 pixels on each side, until the 200 minimum takes over at widths below 280.
    const int colW = std::max (200, getWidth() - 80);
    const int colX = (getWidth() - colW) / 2;

    juce::Array<int> lineHeights;
    int total = 0;
    for (int i = 0; i < contentItems.size(); ++i)
    {
        const float fontHeight = lineSizes[i] * s;
        if (auto* label = dynamic_cast<juce::Label*> (contentItems[i]))
            label->setFont (lineFont (fontHeight, juce::Font::bold));
        // A design size of 40 at scale 1 gives 42 pixels. The blank line gets height 0 but still
        // has a gap on either side, which is what separates the two groups of text.
        lineHeights.add (nearest (1.05f * fontHeight));
        total += lineHeights.getLast();
    }
    total += gap * (contentItems.size() - 1);

    int y = (getHeight() - controlsHeight - total) / 2;
    for (int i = 0; i < contentItems.size(); ++i)
    {
        contentItems[i]->setBounds (colX, y, colW, lineHeights[i]);
        y += lineHeights[i] + gap;
    }
    // The loop added a gap after the last line too; taking it off gives the true lower edge of the
    // text.
    const int bottom = y - gap;

    const int bw = std::max (140, nearest (260.0f * s));
    midiButton.setBounds (colX + (colW - bw) / 2, bottom + gap, bw, rowH);

    exitHint.setFont (lineFont (18.0f * s, juce::Font::plain));
    exitHint.setBounds (colX, bottom + 2 * gap + rowH, colW, rowH);
}

void InfoOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.82f));
}

void InfoOverlay::resized()
{
    if (owner != nullptr)
        setBounds (0, 0, owner->getWidth(), owner->getHeight()); // calls back here only on a change
    layoutContent();
}

void InfoOverlay::componentMovedOrResized (juce::Component& component, bool, bool)
{
    // Runs even when the size is unchanged, so a new layout scale is picked up as well.
    if (&component == owner.getComponent())
        resized();
}

void InfoOverlay::mouseDown (const juce::MouseEvent&)
{
    // Deletes this object, so nothing may use a member afterwards.
    dismiss();
}

bool InfoOverlay::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    // Escape together with shift, control or alt is not taken and stays available to other
    // handlers.
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        dismiss();
        return true;
    }
    return false;
}

void InfoOverlay::dismiss()
{
    if (owner != nullptr)
    {
        // Detaches while the owner is still known; the destructor's second removal of the listener
        // then has no effect.
        owner->removeChildComponent (this);
        owner->removeComponentListener (this);
    }
    delete this;
}

void InfoOverlay::dismissAllOn (juce::Component& ownerEditor)
{
    // Counts down because each dismissal removes a child, which shifts the ones above it. Only
    // direct children are searched, which is where the constructor puts the panel.
    for (int i = ownerEditor.getNumChildComponents(); --i >= 0;)
        if (auto* panel = dynamic_cast<InfoOverlay*> (ownerEditor.getChildComponent (i)))
            panel->dismiss();
}
} // namespace zalmor::editor
