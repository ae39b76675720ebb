/*
 * Keeps a small table of paths that a signal handler unlinks before ending the tool by the same
 * signal. StopsHeldBack makes the handler record the signal instead of acting, and it acts on the
 * recorded signal once the holder ends.
 */
#include "StopSignals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace vellaris::tools
{
namespace
{
    constexpr int slots = 4;

    // Read by the handler, which may run on any thread: a slot's path is written before it is
    // marked in use, and marked free before it is written again.
    char paths[slots][PATH_MAX];
    // A slot is read by the handler only while its flag is set.
    std::atomic<bool> inUse[slots];

    std::atomic<bool> holding { false };
    std::atomic<int> held { 0 };

    // The handler touches only these atomics, so they must work without locks inside a signal
    // handler.
    static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

    extern "C" void stop (int signalNumber)
    {
        if (holding.load())
        {
            // Only the latest signal is kept; it is acted on when the StopsHeldBack ends.
            held.store (signalNumber);
            return;
        }

        for (int i = 0; i < slots; ++i)
            if (inUse[i].load())
                ::unlink (paths[i]);

        // With the default action restored, the raised signal ends the process, so the caller sees
        // the real signal as the exit status.
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }
} // namespace

void removeUnfinishedFilesOnStop()
{
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction current {};
        // A signal already ignored, for example under nohup, keeps being ignored.
        if (::sigaction (signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;

        struct sigaction handler {};
        handler.sa_handler = stop;
        ::sigemptyset (&handler.sa_mask);
        // All three signals are blocked while the handler runs, so a second one cannot interrupt
        // the first's unlinking.
        for (const int other : { SIGINT, SIGTERM, SIGHUP })
            ::sigaddset (&handler.sa_mask, other);
        ::sigaction (signalNumber, &handler, nullptr);
    }
}

StopsHeldBack::StopsHeldBack()
{
    holding.store (true);
}

StopsHeldBack::~StopsHeldBack()
{
    holding.store (false);
    if (const auto signalNumber = held.exchange (0); signalNumber != 0)
        stop (signalNumber);
}

RemovedOnStop::RemovedOnStop (const juce::File& file)
{
    const auto fullPath = file.getFullPathName();
    const auto* path = fullPath.toRawUTF8();
    // A path too long for a slot is not registered; slot then stays -1.
    if (std::strlen (path) >= PATH_MAX)
        return;

    for (int i = 0; i < slots && slot < 0; ++i)
        if (! inUse[i].load())
        {
            // The path is copied before the flag is set, so the handler never reads a half-written
            // path.
            std::strcpy (paths[i], path);
            inUse[i].store (true);
            slot = i;
        }

    jassert (slot >= 0);
}

RemovedOnStop::~RemovedOnStop()
{
    if (slot >= 0)
        inUse[slot].store (false);
}
} // namespace vellaris::tools
