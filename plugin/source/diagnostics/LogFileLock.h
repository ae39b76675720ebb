#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** The process-wide lock that serialises every writer, the trim and the readers of the shared
    log file within this process. Created on first use. */
juce::CriticalSection& getLogFileLock();

/** An advisory lock on an open log file that keeps other processes' trims away from our writes
    (shared) or our trim away from their writes (exclusive). Waits a short, bounded time only:
    a process stopped while holding the lock must not stall everyone else's logging. */
class ScopedFileLock
{
public:
    enum class Kind { shared, exclusive };

    ScopedFileLock (int fileDescriptor, Kind kind);
    ~ScopedFileLock();

    bool isLocked() const noexcept { return locked; }

    static constexpr int maxWaitMs = 250;

private:
    int fd;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileLock)
};
}
