#include "StandardStreams.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellaris::render
{
namespace
{
    /** A part of an open file read with pread(), so that several streams can share it. */
    class DescriptorInputStream final : public juce::InputStream
    {
    public:
        DescriptorInputStream (int fileDescriptor, juce::int64 firstByte, juce::int64 byteCount)
            : descriptor (fileDescriptor), start (firstByte), length (byteCount)
        {
        }

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit<juce::int64> (0, length, newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            auto* bytes = static_cast<char*> (destination);
            int done = 0;

            while (done < maxBytes && position < length)
            {
                const auto wanted = (size_t) std::min<juce::int64> (maxBytes - done, length - position);
                const auto got = ::pread (descriptor, bytes + done, wanted, (off_t) (start + position));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                done += (int) got;
                position += got;
            }
            return done;
        }

    private:
        const int descriptor;
        const juce::int64 start, length;
        juce::int64 position = 0;
    };

    /** A file in the temporary folder that no name leads to. */
    int openNamelessTemporaryFile()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
        const int descriptor = ::open (folder.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (descriptor >= 0)
            return descriptor;

        // File systems without O_TMPFILE: a named file, unlinked at once.
        auto pattern = (folder + "/vellaris-render-input-XXXXXX").toStdString();
        const int named = ::mkostemp (pattern.data(), O_CLOEXEC);
        if (named >= 0)
            ::unlink (pattern.c_str());
        return named;
    }
} // namespace

StandardInputFile::~StandardInputFile()
{
    if (ownsDescriptor)
        ::close (descriptor);
}

juce::String StandardInputFile::open()
{
    struct stat info {};

    if (::fstat (STDIN_FILENO, &info) == 0 && S_ISREG (info.st_mode))
    {
        descriptor = STDIN_FILENO;
        start = std::max<juce::int64> (0, ::lseek (STDIN_FILENO, 0, SEEK_CUR));
        length = std::max<juce::int64> (0, info.st_size - start);
        return {};
    }

    descriptor = openNamelessTemporaryFile();
    if (descriptor < 0)
        return "cannot make a temporary file to hold standard input: " + juce::String (std::strerror (errno));
    ownsDescriptor = true;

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
            return "cannot read standard input: " + juce::String (std::strerror (errno));

        const auto taken = std::min (sizeof (head) - headBytes, (size_t) got);
        std::memcpy (head + headBytes, buffer, taken);
        headBytes += taken;

        if (! recognised && (headBytes == sizeof (head) || got == 0))
        {
            if (headBytes == 0)
                return "standard input is empty";
            if (! tools::startsAsAudioFile (head, headBytes))
                return "cannot read standard input: not a WAV, AIFF, FLAC or Ogg Vorbis file";
            recognised = true;
        }

        if (got == 0)
            return {};

        for (ssize_t written = 0; written < got;)
        {
            const auto done = ::write (descriptor, buffer + written, (size_t) (got - written));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return "cannot hold standard input in a temporary file: " + juce::String (std::strerror (errno));
            written += done;
        }
        length += got;
    }
}

tools::StreamOpener StandardInputFile::opener() const
{
    return [descriptor = descriptor, start = start, length = length]
    { return std::unique_ptr<juce::InputStream> (std::make_unique<DescriptorInputStream> (descriptor, start, length)); };
}
} // namespace vellaris::render
