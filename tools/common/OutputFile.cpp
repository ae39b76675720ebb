/*
 * Writes a tool's output without leaving a half-written file under the output's name.
 * OutputTarget::claim opens either the output itself, for a character device or pipe, or a locked
 * partial file beside it, and the stream from createStream writes into that descriptor.
 * moveIntoPlace then puts the finished file over the output, by swapping names where the file
 * system can so that moveBack can restore the old file, and settle deletes what the swap left
 * behind. completeTogether runs these last steps for several targets with stop signals held back,
 * so either every output changes or, where moveBack can restore them, none do.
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
#include <vector>

namespace vellaris::tools
{
juce::File followLinks (const juce::File& file)
{
    // A relative link target is taken from the link's own folder; the loop ends at the first path
    // that is not a link, including one that does not exist yet.
    auto path = file;

    // As many links as the system itself follows.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info {};
        // lstat, not stat, so the link itself is examined; a missing path ends the walk and is
        // returned as the file to create.
        if (::lstat (path.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return path;

        // One byte is kept free because readlink does not add the terminating zero.
        char target[4096];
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
        // Only regular files get an identity, so a device or pipe never compares equal to another
        // path.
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
    // kindOf follows links. An unknown kind is let through so that claim reports the real error
    // from open.
    switch (kindOf (file))
    {
        case PathKind::missing:
        case PathKind::regularFile:
        case PathKind::device:
        case PathKind::pipe:
        case PathKind::unknown:
            return {};
        case PathKind::folder:
        case PathKind::diskDevice:
        case PathKind::socket:
            break;
    }

    return flag + " must be a new file, a regular file to replace, or a character device or pipe to write into; \""
         + file.getFullPathName() + "\" " + describe (kindOf (file));
}

// The partial file's name is fixed here from the output and the tool, e.g. "mix.wav" by
// "vellaris-render" gives "mix.wav.vellaris-render-partial".
OutputTarget::OutputTarget (juce::File outputFile, juce::String writingProgram)
    : output (std::move (outputFile)), program (std::move (writingProgram)), partial (partialFileFor (output, program))
{
}

OutputTarget::~OutputTarget()
{
    // A negative descriptor means claim never got this far, or gave up while another run held the
    // lock; that run's partial file must then stay.
    if (fd < 0)
        return;

    // Until settle runs, the partial file is unfinished output and is removed; the slot in the
    // signal table is released after the unlink.
    if (! direct && ! completed)
        ::unlink (partial.getFullPathName().toRawUTF8());

    removedOnStop.reset();
    ::close (fd);
}

juce::File OutputTarget::partialFileFor (const juce::File& output, const juce::String& writingProgram)
{
    return output.getSiblingFile (output.getFileName() + "." + writingProgram + "-partial");
}

juce::String OutputTarget::claim()
{
    const auto kind = kindOf (output);
    direct = kind == PathKind::device || kind == PathKind::pipe;

    if (direct)
    {
        // A pipe's writer waits here for its reader, as a shell's redirection does.
        const auto path = output.getFullPathName();
        // O_NOCTTY keeps a terminal opened as output from becoming the controlling terminal.
        fd = ::open (path.toRawUTF8(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return "cannot write \"" + path + "\": " + juce::String (std::strerror (errno));

        struct stat info {};
        // Checked on the open descriptor because the path may have changed after kindOf looked at
        // it.
        if (::fstat (fd, &info) != 0 || ! (S_ISCHR (info.st_mode) || S_ISFIFO (info.st_mode)))
            return "\"" + path + "\" changed while " + program + " opened it";

        return {};
    }

    const auto path = partial.getFullPathName();
    // No O_TRUNC and no O_EXCL: a partial file left by a killed run is reused, and emptying it
    // waits until the lock is held. O_NOFOLLOW refuses a link at the partial name, and O_NONBLOCK
    // stops a pipe planted there from blocking the open.
    fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);

    if (fd < 0)
        return cannotCreatePartial (errno);

    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        fd = -1;
        return "\"" + path + "\" is in the way of " + program + " and is not a file it wrote";
    }

    // The non-blocking lock fails at once while another run holds the same partial file, whose
    // contents have not been touched.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        fd = -1;
        return "another " + program + " is writing \"" + output.getFullPathName() + "\"";
    }

    // Registered only once the lock is held, so a signal removes only a partial file this run
    // owns.
    removedOnStop = std::make_unique<RemovedOnStop> (partial);

    // A file left by a run that was killed is written over from its start.
    if (::ftruncate (fd, 0) != 0)
        return "cannot write \"" + path + "\": " + juce::String (std::strerror (errno));

    return {};
}

std::unique_ptr<DescriptorOutputStream> OutputTarget::createStream() const
{
    return fd >= 0 ? std::make_unique<DescriptorOutputStream> (fd) : nullptr;
}

juce::String OutputTarget::cannotCreatePartial (int errorNumber) const
{
    const auto folder = output.getParentDirectory();
    const auto target = "cannot write \"" + output.getFullPathName() + "\": ";

    // The checks go from the broadest cause to the narrowest: a missing or non-folder parent, then
    // something already at the partial name, for example a link refused by O_NOFOLLOW, then
    // permission, then path lookup.
    if (const auto kind = kindOf (folder); kind != PathKind::folder && kind != PathKind::unknown)
        return target + "its folder \"" + folder.getFullPathName() + "\" " + (kind == PathKind::missing ? "does not exist" : describe (kind));

    if (struct stat info {}; ::lstat (partial.getFullPathName().toRawUTF8(), &info) == 0)
        return "\"" + partial.getFullPathName() + "\" is in the way of " + program + " and cannot be written (" + juce::String (std::strerror (errorNumber)) + ")";

    if (errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS)
        return target + "its folder \"" + folder.getFullPathName() + "\" cannot be written to (" + juce::String (std::strerror (errorNumber)) + ")";

    if (errorNumber == ENOENT || errorNumber == ENOTDIR)
        return target + "its folder \"" + folder.getFullPathName() + "\" cannot be reached (" + juce::String (std::strerror (errorNumber)) + ")";

    return target + juce::String (std::strerror (errorNumber));
}

juce::String OutputTarget::moveIntoPlace()
{
    if (fd < 0)
        return "cannot write \"" + output.getFullPathName() + "\": nothing was written";

    if (direct)
        return {};

    const auto from = partial.getFullPathName(), to = output.getFullPathName();

    // A folder put in the output's place is no file to swap with; the plain move fails on it.
    struct stat info {};
    // lstat records whether anything stood at the output, which decides how moveBack can undo the
    // move.
    replaced = ::lstat (to.toRawUTF8(), &info) == 0;
    // RENAME_EXCHANGE leaves the old output under the partial name. Where it fails, or the output
    // is new, a plain rename replaces the output, and errno then comes from that rename.
    swapped = replaced && ! S_ISDIR (info.st_mode)
           && ::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_EXCHANGE) == 0;
    moved = swapped || std::rename (from.toRawUTF8(), to.toRawUTF8()) == 0;

    if (! moved)
        return "cannot write \"" + to + "\": the finished file cannot be moved into its place (" + juce::String (std::strerror (errno))
             + ")";
    return {};
}

void OutputTarget::moveBack()
{
    // A file replaced by a plain move is gone; the written one then stays rather than leave nothing.
    if (! moved || (replaced && ! swapped))
        return;

    // The written file goes back to the partial file's name, which the end of the run removes.
    const auto from = partial.getFullPathName(), to = output.getFullPathName();
    // Exchanging again restores both names; after a move to a new path, the written file goes back
    // to the partial name.
    if (swapped)
        ::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_EXCHANGE);
    else
        std::rename (to.toRawUTF8(), from.toRawUTF8());
    moved = swapped = false;
}

void OutputTarget::settle()
{
    // After a swap the partial name holds the replaced file, which is no longer wanted.
    if (swapped)
        ::unlink (partial.getFullPathName().toRawUTF8());
    // completed stops the destructor from unlinking the partial name, and releasing the slot stops
    // a later signal from deleting it.
    completed = moved || direct;
    if (completed)
        removedOnStop.reset();
}

juce::String OutputTarget::writeAll (const juce::MemoryBlock& bytes)
{
    if (const auto error = claim(); error.isNotEmpty())
        return error;

    // claim succeeded, so the descriptor is open and the stream exists. The bytes stay in the
    // partial file until the target is moved into place.
    auto stream = createStream();
    stream->write (bytes.getData(), bytes.getSize());
    stream->flush();

    if (const auto error = stream->getError(); error.isNotEmpty())
        return "cannot write \"" + output.getFullPathName() + "\": " + error;

    return {};
}

juce::String completeTogether (std::initializer_list<OutputTarget*> targets)
{
    // A stop signal that arrives between two moves waits until this function returns, so outputs
    // never change partway.
    const StopsHeldBack stops;
    std::vector<OutputTarget*> moved;

    for (auto* target : targets)
    {
        if (target == nullptr)
            continue;

        if (const auto error = target->moveIntoPlace(); error.isNotEmpty())
        {
            // Targets moved earlier are put back; each one's moveBack decides whether its old file
            // can be restored.
            for (auto* done : moved)
                done->moveBack();
            return error;
        }
        moved.push_back (target);
    }

    // Settling waits until every move has succeeded, because settle deletes the replaced files
    // that moveBack would need.
    for (auto* target : moved)
        target->settle();
    return {};
}
} // namespace vellaris::tools
