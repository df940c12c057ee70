#pragma once

// The chromatic tuner display that drops down over the pages while the tuner is on. The editor owns
// it, shows it with the tuner flag and animates its bounds; what it draws comes with the display
// itself. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class ZALMORAudioProcessor;

namespace zalmor::editor
{
class RackTunerComponent : public juce::Component
{
public:
    explicit RackTunerComponent (ZALMORAudioProcessor& processorToShow);
};
} // namespace zalmor::editor
