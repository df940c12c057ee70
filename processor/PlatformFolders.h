#pragma once

#include <juce_core/juce_core.h>

// Where the user's own files live. Presets go to Documents/ZALMOR/Presets; when the documents folder
// cannot be found or created, the temporary folder stands in. Message thread.
namespace zalmor::platform
{
// The user's documents folder, or the temporary folder when there is none.
juce::File documentsFolder();

// Documents/ZALMOR/Presets, created when missing; under the temporary folder when that fails.
juce::File userPresetFolder();
} // namespace zalmor::platform
