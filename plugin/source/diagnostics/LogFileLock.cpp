/*
 * Provides the critical section shared within the process and an advisory flock across processes
 * that polls instead of blocking.
 */
#include "LogFileLock.h"

#include <cerrno>
#include <sys/file.h>

namespace tw
{
juce::CriticalSection& getLogFileLock()
{
    static juce::CriticalSection lock;
    return lock;
}

ScopedFileLock::ScopedFileLock (int fileDescriptor, Kind kind) : fd (fileDescriptor)
{
    const int operation = (kind == Kind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;

    // Retries once a millisecond while the lock is busy or the call was interrupted. After
    // maxWaitMs tries, or on any other error, it gives up and leaves locked false.
    for (int waitedMs = 0;; ++waitedMs)
    {
        if (::flock (fd, operation) == 0)
        {
            locked = true;
            return;
        }

        if ((errno != EWOULDBLOCK && errno != EINTR) || waitedMs >= maxWaitMs)
            return;

        juce::Thread::sleep (1);
    }
}

ScopedFileLock::~ScopedFileLock()
{
    if (locked)
        ::flock (fd, LOCK_UN);
}
}
