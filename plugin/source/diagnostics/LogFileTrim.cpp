/*
 * Shrinks the shared log file in place once it reaches trimFromBytes. It holds the process lock
 * and an exclusive flock, and reads at most the last 4 × keptCharacters + 3 bytes. It keeps the
 * whole lines that follow the first newline within the last keptCharacters UTF-8 characters,
 * truncates the file, and writes that tail from offset zero. Any failure before the truncation
 * leaves the file as it was.
 */
#include "LogFileTrim.h"

#include "LogFileLock.h"
#include "OwnLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tw
{
namespace
{
    bool readAt (int fd, std::string& into, off_t offset)
    {
        size_t done = 0;

        while (done < into.size())
        {
            // pread may return fewer bytes than asked, so the loop continues at the advanced
            // offset. A zero return (end of file) counts as failure, so a file that shrank since
            // fstat is not cut.
            const auto n = ::pread (fd, into.data() + done, into.size() - done, offset + (off_t) done);

            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;

            done += (size_t) n;
        }

        return true;
    }

    bool writeAt (int fd, const std::string& bytes)
    {
        size_t done = 0;

        while (done < bytes.size())
        {
            // Offsets count from zero because the file was just truncated to empty; the
            // descriptor's own position plays no part.
            const auto n = ::pwrite (fd, bytes.data() + done, bytes.size() - done, (off_t) done);

            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;

            done += (size_t) n;
        }

        return true;
    }

    /** The whole lines after the first "\n" within the last keptCharacters characters of the
        UTF-8 text, without carriage returns. */
    std::string keptTail (const std::string& text)
    {
        size_t start = text.size();

        // Steps back one byte at a time and counts only bytes that are not UTF-8 continuation
        // bytes (10xxxxxx), so start ends on a character's first byte. The possibly partial first
        // line is then dropped by searching for the newline from start.
        for (size_t characters = 0; start > 0 && characters < LogFileTrimLimits::keptCharacters;)
            if ((static_cast<unsigned char> (text[--start]) & 0xC0) != 0x80)
                ++characters;

        const auto newline = text.find ('\n', start);

        // When the kept region has no newline, no whole line fits: the tail is empty and the file
        // is truncated to nothing.
        if (newline == std::string::npos)
            return {};

        auto tail = text.substr (newline + 1);
        std::erase (tail, '\r');
        return tail;
    }
}

void trimLogFile (const juce::File& logFile) noexcept
{
    if (logFile == juce::File())
        return;

    try
    {
        const juce::ScopedLock processLock (getLogFileLock());
        const OwnLogFile file (logFile, O_RDWR);

        if (! file.isOpen())
            return;

        const auto fd = file.getDescriptor();
        const ScopedFileLock fileLock (fd, ScopedFileLock::Kind::exclusive);
        struct stat info {};

        if (! fileLock.isLocked() || ::fstat (fd, &info) != 0 || info.st_size < LogFileTrimLimits::trimFromBytes)
            return;

        // A character takes at most four bytes, so this much of the end holds all kept characters.
        const auto readBytes = std::min<off_t> (info.st_size, (off_t) (4 * LogFileTrimLimits::keptCharacters + 3));
        std::string end ((size_t) readBytes, '\0');

        if (! readAt (fd, end, info.st_size - readBytes))
            return;

        const auto tail = keptTail (end);

        // Truncation and rewrite both happen while the exclusive flock is held, so writers in
        // other processes that wait for their shared lock append only after the tail is back.
        if (::ftruncate (fd, 0) == 0)
            writeAt (fd, tail);
    }
    catch (...)
    {
    }
}

void trimLogFileOncePerProcess (const juce::File& logFile) noexcept
{
    // exchange lets exactly one caller in the process, on any thread, run the trim. Every later
    // call does nothing, even with a different file.
    static std::atomic<bool> trimmed { false };

    if (! trimmed.exchange (true))
        trimLogFile (logFile);
}
}
