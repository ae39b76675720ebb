/*
 * Prepares where a render writes. Links are followed to the path they lead to, files are compared
 * by device and inode, and output paths are checked. PartialOutput writes to a locked sibling file
 * and renames it over the output. claim must come before createStream and replaceOutput, and the
 * destructor removes the sibling unless the rename happened.
 */
#include "OutputFile.h"

#include "PathKind.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellaris::render
{
juce::File followLinks (const juce::File& file)
{
    auto path = file;

    // As many links as the system itself follows.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info {};
        // A path that is missing or is not a link ends the walk, so a dangling last link gives the
        // file it would create.
        if (::lstat (path.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return path;

        char target[4096];
        // readlink does not end its text with a zero byte, so one byte of the buffer is kept free
        // for it.
        const auto length = ::readlink (path.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        if (length <= 0)
            return path;

        target[length] = 0;
        path = path.getParentDirectory().getChildFile (juce::String::fromUTF8 (target, (int) length));
    }
    return path;
}

namespace
{
    std::optional<FileIdentity> identityOfRegular (const struct stat& info)
    {
        // Only regular files get an identity, so pipes and terminals never match an output.
        if (! S_ISREG (info.st_mode))
            return std::nullopt;
        return FileIdentity { info.st_dev, info.st_ino };
    }
} // namespace

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? identityOfRegular (info) : std::nullopt;
}

std::optional<FileIdentity> identityOfDescriptor (int descriptor)
{
    struct stat info {};
    return ::fstat (descriptor, &info) == 0 ? identityOfRegular (info) : std::nullopt;
}

juce::String checkOutputPath (const juce::File& file, const juce::String& flag)
{
    const auto kind = kindOf (file);

    if (kind == PathKind::missing || kind == PathKind::regularFile || kind == PathKind::unknown)
        return {};

    return flag + " must be a new file or a regular file to replace; \"" + file.getFullPathName() + "\" "
         + describe (kind);
}

PartialOutput::PartialOutput (juce::File outputFile)
    : output (std::move (outputFile)), partial (partialFileFor (output))
{
}

PartialOutput::~PartialOutput()
{
    if (fd < 0)
        return;

    if (! replaced)
        ::unlink (partial.getFullPathName().toRawUTF8());

    ::close (fd);
}

juce::File PartialOutput::partialFileFor (const juce::File& output)
{
    return output.getSiblingFile (output.getFileName() + ".vellaris-render-partial");
}

juce::String PartialOutput::claim()
{
    const auto path = partial.getFullPathName();
    // O_NOFOLLOW refuses a link in the partial file's place. O_NONBLOCK keeps the open from
    // waiting on a pipe found there, which the next check then turns away.
    fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);

    if (fd < 0)
        return "cannot write \"" + path + "\": " + juce::String (std::strerror (errno));

    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        fd = -1;
        return "\"" + path + "\" is in the way of the render and is not a file it wrote";
    }

    // The lock is non-blocking, so a second render fails at once instead of waiting. The lock
    // lasts while fd stays open.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        fd = -1;
        return "another render is writing \"" + output.getFullPathName() + "\"";
    }

    // A file left by a render that was killed is written over from its start.
    if (::ftruncate (fd, 0) != 0)
        return "cannot write \"" + path + "\"";

    return {};
}

std::unique_ptr<juce::OutputStream> PartialOutput::createStream() const
{
    if (fd < 0)
        return nullptr;

    // Opens a second handle by path, while fd stays open only to hold the lock. The file is empty
    // after the truncation, so writing starts at its beginning.
    auto stream = std::make_unique<juce::FileOutputStream> (partial);

    if (! stream->openedOk())
        return nullptr;

    return stream;
}

bool PartialOutput::replaceOutput()
{
    // The partial file sits in the output's folder, so the rename replaces the output in one step.
    // It is refused when nothing was claimed.
    replaced = fd >= 0 && std::rename (partial.getFullPathName().toRawUTF8(), output.getFullPathName().toRawUTF8()) == 0;
    return replaced;
}
} // namespace vellaris::render
