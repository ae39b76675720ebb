/*
 * Appends one formatted line to the shared log file. The line becomes UTF-8 bytes without carriage
 * returns, then the process lock is taken and the folder is made. The file is opened through
 * OwnLogFile in append mode, and the bytes go out in one write call under a shared flock, which a
 * trim in another process takes exclusively.
 */
#include "LogFileWriter.h"

#include "LogFileLock.h"
#include "OwnLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tw
{
namespace
{
    std::string bytesWithoutCarriageReturns (const juce::String& line)
    {
        std::string bytes (line.toRawUTF8());
        std::erase (bytes, '\r');
        return bytes;
    }

    bool writeOnce (int fd, const std::string& bytes)
    {
        ssize_t written;

        // Only one write is attempted, retried just on EINTR. A short write is reported as failed
        // and is not completed, so a line is never split across two writes.
        do
            written = ::write (fd, bytes.data(), bytes.size());
        while (written < 0 && errno == EINTR);

        return written == (ssize_t) bytes.size();
    }
}

LogLineWrite appendLogLine (const juce::File& logFile, const juce::String& line) noexcept
{
    if (logFile == juce::File())
        return LogLineWrite::failed;

    try
    {
        // Converting before taking the lock keeps the locked span to the file work itself.
        const auto bytes = bytesWithoutCarriageReturns (line);
        const juce::ScopedLock processLock (getLogFileLock());

        if (! logFile.getParentDirectory().createDirectory())
            return LogLineWrite::failed;

        const OwnLogFile file (logFile, O_WRONLY | O_APPEND | O_CREAT);

        // notOurs maps to leftAlone, so the caller can tell a foreign file apart from a plain
        // failure.
        if (! file.isOpen())
            return file.getStatus() == OwnLogFile::Status::notOurs ? LogLineWrite::leftAlone : LogLineWrite::failed;

        // Without the lock after the bounded wait the line is still written: a rare line lost
        // to another process's trim beats a stalled caller.
        const ScopedFileLock fileLock (file.getDescriptor(), ScopedFileLock::Kind::shared);
        return writeOnce (file.getDescriptor(), bytes) ? LogLineWrite::written : LogLineWrite::failed;
    }
    catch (...)
    {
        return LogLineWrite::failed;
    }
}
}
