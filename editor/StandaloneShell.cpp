#include "editor/StandaloneShell.h"

namespace zalmor::standalone
{
namespace
{
// Plain pointers, zero before any constructor runs, so the standalone build may install its hooks
// from a static initialiser in any order.
constinit ShellHooks installedHooks {};
} // namespace

void installShellHooks (const ShellHooks& hooks) noexcept
{
    installedHooks = hooks;
}

bool isStandaloneApplication() noexcept
{
    return juce::JUCEApplicationBase::getInstance() != nullptr;
}

bool hasStandaloneHolder()
{
    return installedHooks.muteInputValue != nullptr && installedHooks.muteInputValue() != nullptr;
}

bool setInputMuted (bool muted)
{
    if (installedHooks.muteInputValue == nullptr)
        return false;
    auto* value = installedHooks.muteInputValue();
    if (value == nullptr)
        return false;
    value->setValue (muted);
    return true;
}

bool showAudioSettingsDialog()
{
    return installedHooks.showAudioSettings != nullptr && installedHooks.showAudioSettings();
}

juce::Button* findOptionsButton (juce::Component& topLevel)
{
    for (auto* child : topLevel.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == "Options" || button->getName() == "Options"
                || button->getName().containsIgnoreCase ("options"))
                return button;
    return nullptr;
}
} // namespace zalmor::standalone
