/*
 * Buffers writes to an open descriptor in 64 KiB, sending each full buffer, and any remainder of
 * at least a buffer's size directly, through write() with retries on EINTR. The constructor
 * decides once whether seeking is possible, and positions count from the offset found then. Once a
 * write fails, the error is kept: later writes and seeks refuse, and flushes drop what is
 * buffered. The destructor flushes what remains.
 */
#include "DescriptorOutputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellaris::tools
{
DescriptorOutputStream::DescriptorOutputStream (int fileDescriptor) : descriptor (fileDescriptor)
{
    struct stat info {};
    const auto flags = ::fcntl (descriptor, F_GETFL);

    // Only a regular file without O_APPEND can seek. If lseek itself fails it returns -1, which
    // also leaves canSeek() false.
    if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode) && flags != -1 && (flags & O_APPEND) == 0)
        start = ::lseek (descriptor, 0, SEEK_CUR);

    buffer.reserve (bufferBytes);
}

DescriptorOutputStream::~DescriptorOutputStream()
{
    flush();
}

void DescriptorOutputStream::flush()
{
    if (! buffer.empty() && error.isEmpty())
        writeOut (buffer.data(), buffer.size());
    // Cleared even after an error, so bytes buffered after a failure are dropped, not retried.
    buffer.clear();
}

bool DescriptorOutputStream::setPosition (juce::int64 newPosition)
{
    // Flushing first makes buffered bytes land at the old offset before the descriptor moves.
    flush();

    if (! canSeek() || ! error.isEmpty() || newPosition < 0
        || ::lseek (descriptor, (off_t) (start + newPosition), SEEK_SET) < 0)
        return false;

    position = newPosition;
    return true;
}

bool DescriptorOutputStream::write (const void* data, size_t numBytes)
{
    if (! error.isEmpty())
        return false;

    const auto* bytes = static_cast<const char*> (data);
    // Position counts bytes accepted, not yet written: it advances before any of them leave the
    // buffer.
    position += (juce::int64) numBytes;

    // The buffer is filled before it leaves, so that the header goes out with the first samples:
    // a reader that tells the format from its first read of a pipe gets more than a header.
    const auto taken = std::min (numBytes, bufferBytes - buffer.size());
    buffer.insert (buffer.end(), bytes, bytes + taken);
    bytes += taken;
    numBytes -= taken;

    // With 60000 bytes buffered, a 10000-byte write fills and flushes 5536 and buffers the other
    // 4464. With an empty buffer, a 200000-byte write flushes 65536 and sends the other 134464
    // directly.
    if (buffer.size() == bufferBytes)
        flush();

    if (numBytes >= bufferBytes)
        return writeOut (bytes, numBytes);

    buffer.insert (buffer.end(), bytes, bytes + numBytes);
    return error.isEmpty();
}

bool DescriptorOutputStream::writeOut (const char* bytes, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto done = ::write (descriptor, bytes, numBytes);
        if (done < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure, so the loop cannot spin for ever.
        if (done <= 0)
        {
            error = done < 0 ? juce::String (std::strerror (errno)) : juce::String ("nothing was written");
            return false;
        }
        bytes += done;
        numBytes -= (size_t) done;
    }
    return true;
}
} // namespace vellaris::tools
