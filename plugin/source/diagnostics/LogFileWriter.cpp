#include "LogFileWriter.h"

#include "LogFileLock.h"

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

        do
            written = ::write (fd, bytes.data(), bytes.size());
        while (written < 0 && errno == EINTR);

        return written == (ssize_t) bytes.size();
    }
}

bool appendLogLine (const juce::File& logFile, const juce::String& line) noexcept
{
    if (logFile == juce::File())
        return false;

    try
    {
        const auto bytes = bytesWithoutCarriageReturns (line);
        const juce::ScopedLock processLock (getLogFileLock());

        if (! logFile.getParentDirectory().createDirectory())
            return false;

        const int fd = ::open (logFile.getFullPathName().toRawUTF8(),
                               O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);

        if (fd < 0)
            return false;

        bool written;
        {
            // Without the lock after the bounded wait the line is still written: a rare line
            // lost to another process's trim beats a stalled caller.
            const ScopedFileLock fileLock (fd, ScopedFileLock::Kind::shared);
            written = writeOnce (fd, bytes);
        }

        ::close (fd);
        return written;
    }
    catch (...)
    {
        return false;
    }
}
}
