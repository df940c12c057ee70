#pragma once

// Starts the built standalone application as its own process on the X display, with a home folder
// of the test's own (so its settings file is the test's), and stops it again: asked to close first,
// killed only when it does not. Only the process it started is ever signalled.

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace zalmor::testing
{
class StandaloneLauncher
{
public:
    StandaloneLauncher (const juce::File& executable, const juce::File& homeFolder);
    ~StandaloneLauncher();

    bool start();
    bool isRunning();
    // Waits for the process to end by itself; its exit status, or -1 when it did not end in time.
    int waitForExit (int timeoutMs);
    // Ends the process if it still runs (SIGTERM, then SIGKILL).
    void stop();

    // The application's settings file under the home folder.
    juce::File settingsFile() const;

private:
    juce::File executable, home;
    pid_t pid = -1;
    int exitStatus = -1;
};
} // namespace zalmor::testing
