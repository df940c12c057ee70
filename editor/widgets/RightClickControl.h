#pragma once

// A JUCE control whose right-click is a callback instead of a press: the right button's press calls
// onRightClick, and that press, its drag and its release never reach the control, so a right-click
// never toggles a button, moves a knob or fires a click action. The left button behaves as the
// control always does. Base of the page buttons and of the learnable controls. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zalmor::editor
{
template <typename Control>
class RightClickControl : public Control
{
public:
    RightClickControl() = default;
    ~RightClickControl() override = default;

    std::function<void()> onRightClick;

    void mouseDown (const juce::MouseEvent& e) override
    {
        rightClickLatched = e.mods.isRightButtonDown();
        if (! rightClickLatched)
        {
            Control::mouseDown (e);
            return;
        }
        if (onRightClick)
            onRightClick();
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! rightClickLatched)
            Control::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (rightClickLatched)
        {
            rightClickLatched = false;
            return;
        }
        Control::mouseUp (e);
    }

    // A second right press in quick succession arrives as a double-click too; it must not return
    // a knob to its double-click value either.
    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (! rightClickLatched && ! e.mods.isRightButtonDown())
            Control::mouseDoubleClick (e);
    }

    bool isRightClickLatched() const noexcept { return rightClickLatched; }

private:
    bool rightClickLatched = false;

    JUCE_DECLARE_NON_COPYABLE (RightClickControl)
};
} // namespace zalmor::editor
