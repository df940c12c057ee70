#pragma once

// Showing a menu, the one step after building it. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zalmor::editor
{
// Opens the menu asynchronously; its answer (0 when dismissed) goes to answer. Without a display (an
// editor rendered off-screen) no menu can open and no answer comes.
void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> answer);
} // namespace zalmor::editor
