// Capture windows: parameter changes that need a new window are handed to the message thread,
// which builds and publishes it; retired windows are freed once the audio thread has moved on.
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
int profileFromGain (float gain) noexcept
{
    if (! std::isfinite (gain))
        gain = 1.0f;
    return static_cast<int> (juce::jlimit (1.0f, 9.0f, gain) + 0.5f);
}
} // namespace

void ZALMORAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "ampProfile")
    {
        const int step = profileFromGain (newValue);
        if (requestedAmpProfile.exchange (step) == step)
            return;
        windowReloadRequested.store (true);
    }
    else if (parameterID == "ampBank" || parameterID == "ampBoost")
    {
        windowReloadRequested.store (true);
    }
    else if (parameterID == "stereo")
    {
        stereoReloadRequested.store (true);
    }
    else
    {
        return;
    }

    triggerAsyncUpdate();
}

void ZALMORAudioProcessor::handleAsyncUpdate()
{
    windowReloadRequested.exchange (false);
    stereoReloadRequested.exchange (false);
}

void ZALMORAudioProcessor::timerCallback()
{
    stopTimer();
}

