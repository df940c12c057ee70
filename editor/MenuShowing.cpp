/*
 * Passes a built menu and its answer callback to JUCE's asynchronous display, dropping both when
 * no display exists.
 */
#include "editor/MenuShowing.h"

namespace zalmor::editor
{
void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> answer)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;
    menu.showMenuAsync (options, std::move (answer));
}
} // namespace zalmor::editor
