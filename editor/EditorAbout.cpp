// The about panel, opened from the logo button.

#include "editor/PluginEditor.h"

#include "editor/overlays/InfoOverlay.h"

void ZALMORAudioProcessorEditor::showInfoOverlay()
{
    if (findLayoutElement ("info_background") == nullptr)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Info",
                                                "Info background element not found in layout JSON.");
        return;
    }

    // The panel adds itself to the editor and deletes itself when dismissed.
    new zalmor::editor::InfoOverlay (*this);
}
