#pragma once

// The darkening layer between the pages and the dropped-down tuner. Takes no mouse clicks, so it
// only dims; the editor shows it exactly while the tuner is on. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zalmor::editor
{
class TunerDimmerComponent : public juce::Component
{
public:
    TunerDimmerComponent();
    void paint (juce::Graphics& g) override;
};
} // namespace zalmor::editor
