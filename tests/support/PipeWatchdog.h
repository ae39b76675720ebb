#pragma once

// A named pipe for tests of code that must never wait on one, and a watchdog that frees whoever
// waits on it after a while, so that a fault fails the test instead of hanging it.
#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport
{
inline bool makePipe (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

/** While alive, watches a pipe: once `limit` has passed, it frees whoever waits on it from then
    on. It opens the reading end and keeps it until the watchdog goes (a writer's open() returns,
    and what it writes goes into the pipe), and keeps opening and closing the writing end (a
    reader's open() returns, and its read() finds the end). */
class PipeWatchdog
{
public:
    explicit PipeWatchdog (const juce::File& pipe, std::chrono::milliseconds limit = std::chrono::seconds (5))
        : path (pipe.getFullPathName().toStdString()),
          watcher ([this, limit]
                   {
                       std::unique_lock lock (mutex);
                       if (wake.wait_for (lock, limit, [this] { return stopping; }))
                           return;

                       fired = true;
                       readEnd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK);

                       do
                           if (const int writeEnd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK); writeEnd >= 0)
                               ::close (writeEnd);
                       while (! wake.wait_for (lock, std::chrono::milliseconds (50), [this] { return stopping; }));
                   })
    {
    }

    ~PipeWatchdog()
    {
        stop();

        if (readEnd >= 0)
            ::close (readEnd);
    }

    /** Ends the watch; true when the watchdog had to free a waiter. */
    bool stop()
    {
        {
            const std::lock_guard lock (mutex);
            stopping = true;
        }
        wake.notify_all();

        if (watcher.joinable())
            watcher.join();

        return fired;
    }

private:
    std::string path;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false, fired = false;
    int readEnd = -1;
    std::thread watcher;
};
} // namespace testsupport
