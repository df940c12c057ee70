// What the editor does only inside the standalone application: mute the input it opens with, and
// hide the shell's "Options" menu, whose state saving and loading the preset bar replaces.

#include "editor/PluginEditor.h"

#include "editor/StandaloneShell.h"

void ZALMORAudioProcessorEditor::applyStandaloneDefaults()
{
    if (zalmor::standalone::hasStandaloneHolder())
        zalmor::standalone::setInputMuted (true);

    if (! isClosing)
        hideStandaloneOptionsButton();
}

void ZALMORAudioProcessorEditor::hideStandaloneOptionsButton()
{
    if (! zalmor::standalone::isStandaloneApplication())
        return;

    if (auto* options = zalmor::standalone::findOptionsButton (*getTopLevelComponent()))
    {
        options->setVisible (false);
        options->setInterceptsMouseClicks (false, false);
    }
}
