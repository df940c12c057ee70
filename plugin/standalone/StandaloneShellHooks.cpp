// Compiled into the standalone application only: gives the editor its way to the standalone
// wrapper's holder (input mute, settings dialog). The plug-ins never see this file or the holder.

#include "editor/StandaloneShell.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
juce::Value* holderMuteInputValue()
{
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        return &holder->getMuteInputValue();
    return nullptr;
}

bool showHolderAudioSettings()
{
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
    {
        holder->showAudioSettingsDialog();
        return true;
    }
    return false;
}

const bool hooksInstalled = []
{
    zalmor::standalone::installShellHooks ({ &holderMuteInputValue, &showHolderAudioSettings });
    return true;
}();
} // namespace
