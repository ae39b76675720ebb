/*
 * Shares one descriptor among many streams. Each Stream keeps its own position and reads through
 * the shared InputFile's readAt. pread takes an absolute offset, so one stream never moves
 * another's place. Each stream holds a shared_ptr to the InputFile, which keeps it and its
 * descriptor alive while any stream lasts. The length is fixed when the file is opened, and the
 * first short read is kept in readProblem, which also makes every stream report itself exhausted.
 */
#include "InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellaris::tools
{
class InputFile::Stream final : public juce::InputStream
{
public:
    explicit Stream (std::shared_ptr<InputFile> source) : file (std::move (source)) {}

    juce::int64 getTotalLength() override { return file->length; }
    // Past a failed read nothing more comes: a decoder that asks again would wait for ever.
    bool isExhausted() override { return position >= file->length || file->readProblem.isNotEmpty(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Clamps instead of failing: a position past the end becomes the length, and reads there
        // return 0.
        position = juce::jlimit<juce::int64> (0, file->length, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        const auto got = file->readAt (destination, maxBytes, position);
        position += got;
        return got;
    }

private:
    const std::shared_ptr<InputFile> file;
    juce::int64 position = 0;
};

InputFile::InputFile (int fileDescriptor, bool owns, juce::int64 firstByte, juce::int64 byteCount)
    : descriptor (fileDescriptor), ownsDescriptor (owns), start (firstByte), length (byteCount)
{
}

InputFile::~InputFile()
{
    if (ownsDescriptor)
        ::close (descriptor);
}

std::shared_ptr<InputFile> InputFile::open (const juce::File& file, juce::String& error)
{
    // O_CLOEXEC keeps the descriptor out of child processes started later.
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    struct stat info {};

    if (descriptor < 0 || ::fstat (descriptor, &info) != 0)
    {
        error = std::strerror (errno);
        if (descriptor >= 0)
            ::close (descriptor);
        return nullptr;
    }

    // The length is st_size at opening; later growth is never read and shrinking shows up as a
    // short read.
    return std::make_shared<InputFile> (descriptor, true, 0, (juce::int64) info.st_size);
}

std::unique_ptr<juce::InputStream> InputFile::createStream()
{
    // shared_from_this needs this InputFile to be owned by a shared_ptr, as open() gives it.
    return std::make_unique<Stream> (shared_from_this());
}

juce::String InputFile::shrunk() const
{
    struct stat info {};
    // Measured from `start` and clamped at zero, to match how `length` counts.
    const auto now = ::fstat (descriptor, &info) == 0 ? std::max<juce::int64> (0, info.st_size - start) : 0;
    return "it shrank from " + juce::String (length) + " to " + juce::String (now) + " bytes while the tool read it";
}

int InputFile::readAt (void* destination, int maxBytes, juce::int64 position)
{
    auto* bytes = static_cast<char*> (destination);
    int done = 0;

    // Never reads past `length`: with length 1000, position 900 and maxBytes 4096, it asks for 100
    // bytes.
    while (done < maxBytes && position + done < length)
    {
        const auto wanted = (size_t) std::min<juce::int64> (maxBytes - done, length - position - done);
        const auto got = ::pread (descriptor, bytes + done, wanted, (off_t) (start + position + done));
        if (got < 0 && errno == EINTR)
            continue;

        // A zero return before `length` means the file ended early, so it is worded as shrinking;
        // a negative one is a read error. Only the first problem is kept.
        if (got <= 0)
        {
            if (readProblem.isEmpty())
                readProblem = got < 0 ? "reading byte " + juce::String (position + done) + " failed: " + juce::String (std::strerror (errno))
                                      : shrunk();
            break;
        }
        done += (int) got;
    }
    return done;
}
} // namespace vellaris::tools
