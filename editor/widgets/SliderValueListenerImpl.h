#pragma once

// Drives the editor's value popup from every knob and fader it makes: the text follows the value,
// a drag shows the popup beside the control, and the end of the drag hides it. Does nothing when the
// editor has no popup. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class ZALMORAudioProcessorEditor;

namespace zalmor::editor
{
class SliderValueListenerImpl : public juce::Slider::Listener
{
public:
    explicit SliderValueListenerImpl (ZALMORAudioProcessorEditor& owner) : editor (&owner) {}
    ~SliderValueListenerImpl() override = default;

    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;

private:
    ZALMORAudioProcessorEditor* editor;
};
} // namespace zalmor::editor
