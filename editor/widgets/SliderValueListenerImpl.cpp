/*
 * Passes slider events on to the editor's value popup, each handler first checking that there is
 * one.
 */
#include "editor/widgets/SliderValueListenerImpl.h"

#include "editor/PluginEditor.h"

namespace zalmor::editor
{
void SliderValueListenerImpl::sliderValueChanged (juce::Slider* slider)
{
    // A value change refreshes only the text; the popup is placed once, when the drag starts.
    if (slider != nullptr && editor->hasValuePopup())
        editor->formatSliderValue (*slider);
}

void SliderValueListenerImpl::sliderDragStarted (juce::Slider* slider)
{
    if (slider == nullptr || ! editor->hasValuePopup())
        return;
    editor->formatSliderValue (*slider);
    editor->positionValuePopup (*slider);
}

void SliderValueListenerImpl::sliderDragEnded (juce::Slider*)
{
    if (editor->hasValuePopup())
        editor->hideValuePopup();
}
} // namespace zalmor::editor
