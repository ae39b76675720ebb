/*
 * Makes standard input available as a seekable InputFile. When stdin is a regular file, it is used
 * in place from its current offset. Anything else is copied, 64 KiB at a time, into a temporary
 * file with no name, after the first bytes have been checked to look like a readable audio format.
 * A scope guard closes the copy's descriptor on every early return, and the descriptor is handed
 * to the InputFile only once the copy is complete.
 */
#include "StandardStreams.h"

#include "common/AudioFileKind.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vellaris::render
{
namespace
{
    /** A file in the temporary folder that no name leads to. */
    int openNamelessTemporaryFile()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
        // O_TMPFILE creates a file in the folder with no directory entry; mode 0600 restricts it
        // to the user.
        const int descriptor = ::open (folder.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (descriptor >= 0)
            return descriptor;

        // File systems without O_TMPFILE: a named file, unlinked at once.
        auto pattern = (folder + "/vellaris-render-input-XXXXXX").toStdString();
        // mkostemp fills in the Xs and creates the file exclusively; unlinking it at once leaves
        // the open descriptor as the only way to reach it.
        const int named = ::mkostemp (pattern.data(), O_CLOEXEC);
        if (named >= 0)
            ::unlink (pattern.c_str());
        return named;
    }
} // namespace

StandardInput openStandardInput()
{
    struct stat info {};

    if (::fstat (STDIN_FILENO, &info) == 0 && S_ISREG (info.st_mode))
    {
        // Reading starts at stdin's current offset, so bytes already consumed before the tool
        // started are skipped; a failed lseek (-1) is clamped to 0.
        const auto start = std::max<juce::int64> (0, ::lseek (STDIN_FILENO, 0, SEEK_CUR));
        // The length is what remains after that offset, never negative.
        return { std::make_shared<tools::InputFile> (STDIN_FILENO, false, start, std::max<juce::int64> (0, info.st_size - start)), {} };
    }

    int descriptor = openNamelessTemporaryFile();
    if (descriptor < 0)
        return { nullptr, "cannot make a temporary file to hold standard input: " + juce::String (std::strerror (errno)) };

    // Closes the temporary file on each error return; on success, the descriptor has been set to
    // -1 by that point, so the guard leaves it open.
    const juce::ScopeGuard closeUnlessHandedOn { [&descriptor]
                                                 {
                                                     if (descriptor >= 0)
                                                         ::close (descriptor);
                                                 } };
    juce::int64 length = 0;

    // What is no audio file (a device of zeros, say) is refused before it fills the disk.
    char head[tools::headerBytesToRecognise];
    size_t headBytes = 0;
    bool recognised = false;

    char buffer[65536];
    for (;;)
    {
        const auto got = ::read (STDIN_FILENO, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return { nullptr, "cannot read standard input: " + juce::String (std::strerror (errno)) };

        // Only the first headerBytesToRecognise bytes are kept; once the head is full, taken is 0.
        const auto taken = std::min (sizeof (head) - headBytes, (size_t) got);
        std::memcpy (head + headBytes, buffer, taken);
        headBytes += taken;

        // Recognition runs once: either when the head is full, or at end of input for a shorter
        // stream, which is then judged on the bytes it has.
        if (! recognised && (headBytes == sizeof (head) || got == 0))
        {
            if (headBytes == 0)
                return { nullptr, "standard input is empty" };
            // MP3 and unrecognised input are refused here, before their first chunk is written to
            // disk.
            if (const auto kind = tools::kindOfHead (head, headBytes); kind == tools::AudioFileKind::mp3 || kind == tools::AudioFileKind::unknown)
                return { nullptr, tools::notReadable (kind, "standard input") };
            recognised = true;
        }

        // This comes after the recognition check, so a stream shorter than the head is still
        // judged before the loop ends.
        if (got == 0)
            break;

        // write may take fewer bytes than asked, so it is repeated until the whole chunk is
        // stored; a zero return counts as a failure, so the loop cannot spin forever.
        for (ssize_t written = 0; written < got;)
        {
            const auto done = ::write (descriptor, buffer + written, (size_t) (got - written));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return { nullptr, "cannot hold standard input in a temporary file: " + juce::String (std::strerror (errno)) };
            written += done;
        }
        length += got;
    }

    // std::exchange hands the descriptor to the InputFile and leaves -1 behind, so the guard does
    // not close it.
    auto copy = std::make_shared<tools::InputFile> (std::exchange (descriptor, -1), true, 0, length);
    return { std::move (copy), {} };
}
} // namespace vellaris::render
