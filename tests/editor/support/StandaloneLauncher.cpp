/*
 * Runs a child process and tracks it by pid: start() spawns it, isRunning() polls and reaps it,
 * and waitForExit() and stop() are built on that poll. Reaping stores the exit status and puts pid
 * back to -1, the mark for having no child.
 */
#include "StandaloneLauncher.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace zalmor::testing
{
StandaloneLauncher::StandaloneLauncher (const juce::File& executableToRun, const juce::File& homeFolder)
    : executable (executableToRun), home (homeFolder)
{
}

StandaloneLauncher::~StandaloneLauncher()
{
    stop();
}

bool StandaloneLauncher::start()
{
    // The caller's environment with its own home; the display is inherited.
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v)
        if (std::string (*v).rfind ("HOME=", 0) != 0 && std::string (*v).rfind ("XDG_CONFIG_HOME=", 0) != 0)
            variables.emplace_back (*v);
    variables.push_back ("HOME=" + home.getFullPathName().toStdString());
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back (v.data());
    // posix_spawn needs the closing null. The pointers refer into the strings of variables, so
    // that vector must stay unchanged until the spawn.
    envp.push_back (nullptr);

    std::string path = executable.getFullPathName().toStdString();
    char* argv[] = { path.data(), nullptr };
    return posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
}

bool StandaloneLauncher::isRunning()
{
    if (pid <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid (pid, &status, WNOHANG);
    if (r == pid)
    {
        // An exit code of 3 stays 3; death by SIGTERM (15) becomes 143, as shells report it.
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        pid = -1;
        return false;
    }
    return r == 0;
}

int StandaloneLauncher::waitForExit (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (isRunning())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return -1;
        juce::Thread::sleep (20);
    }
    return exitStatus;
}

void StandaloneLauncher::stop()
{
    if (! isRunning())
        return;
    kill (pid, SIGTERM);
    // The pid check matters because kill with -1 would signal every process the user may signal.
    if (waitForExit (3000) == -1 && pid > 0)
    {
        kill (pid, SIGKILL);
        waitForExit (3000);
    }
}

juce::File StandaloneLauncher::settingsFile() const
{
    return home.getChildFile (".config").getChildFile ("ZALMOR.settings");
}
} // namespace zalmor::testing
