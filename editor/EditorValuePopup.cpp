// The value popup: the text of the knob or fader being dragged, shown beside it.

#include "editor/PluginEditor.h"

#include "editor/ValuePopup.h"

using namespace zalmor::editor;

// Updates the text and, if the popup is already showing, places it again for the new text. It does
// not open the popup; positionValuePopup does.
void ZALMORAudioProcessorEditor::formatSliderValue (juce::Slider& slider)
{
    if (valuePopup == nullptr)
        return;

    // Only the echo's time knob with sync on is given as a note division.
    const auto* sync = audioProcessor.valueTreeState.getRawParameterValue ("fx1Sync");
    const bool echoDivision = isEchoTimeKnob (slider) && sync != nullptr && sync->load() > 0.5f;
    valuePopup->setText (valuePopupText (slider, echoDivision), juce::dontSendNotification);
    if (valuePopup->isVisible())
        positionValuePopup (slider);
}

void ZALMORAudioProcessorEditor::positionValuePopup (juce::Slider& slider)
{
    if (valuePopup == nullptr)
        return;

    // The difference of screen positions gives the slider's place in the editor however deeply it
    // is nested.
    const auto sliderInEditor = slider.getScreenBounds() - getScreenPosition();
    valuePopup->setBounds (valuePopupBounds (sliderInEditor, getWidth(), getHeight()));
    valuePopup->setVisible (true);
    valuePopup->toFront (false);
}

void ZALMORAudioProcessorEditor::hideValuePopup()
{
    if (valuePopup != nullptr)
        valuePopup->setVisible (false);
}
