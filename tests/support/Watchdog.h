#pragma once

// Turns a hang into a failure: when the guarded scope has not ended within its limit, the process
// says what it was doing and aborts, instead of stalling the run until CTest's own timeout.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace zalmor::testing
{
class Watchdog
{
public:
    Watchdog (std::string what, std::chrono::seconds limit = std::chrono::seconds (20))
        : watcher ([this, what = std::move (what), limit]
                   {
                       std::unique_lock lock (mutex);
                       if (! ended.wait_for (lock, limit, [this] { return finished; }))
                       {
                           std::fprintf (stderr, "still running after %lld s: %s\n", static_cast<long long> (limit.count()),
                                         what.c_str());
                           std::fflush (stderr);
                           std::abort();
                       }
                   })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard lock (mutex);
            finished = true;
        }
        ended.notify_one();
        watcher.join();
    }

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::thread watcher; // last: it starts once everything it uses exists
};
} // namespace zalmor::testing
