#pragma once

// The PEDAL, AMP, FX and tuner buttons of the top bar: image buttons whose right-click is reported
// separately (it switches a section's bypass) and never counts as a click. Message thread.

#include "editor/widgets/RightClickControl.h"

namespace zalmor::editor
{
class PageButton : public RightClickControl<juce::ImageButton>
{
public:
    PageButton() = default;
    ~PageButton() override = default;

    // The look last given by the bypass-lamp update, so the same pictures are not set twice; -1 none.
    int shownState = -1;
};
} // namespace zalmor::editor
