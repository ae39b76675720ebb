/*
 * Thin POSIX wrappers for creating the preset folder, replacing, deleting and listing preset
 * files. Each returns an errno value, or 0 on success. `describeError` turns that number into
 * words for the log and the page. Writes never touch the target file in place: `replaceFile` fills
 * a uniquely named temporary file in the same folder, then renames it over the target.
 */
#include "PresetFolderCalls.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace presetfolder
{
namespace
{
const char* pathOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

bool isFolder (const juce::String& path)
{
    struct stat info {};
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

int writeAll (int fd, const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    size_t left = bytes.getSize();

    // ::write may write fewer bytes than asked. The loop advances by what was written, and retries
    // interrupted calls until every byte is out.
    while (left > 0)
    {
        const auto written = ::write (fd, data, left);

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0)
            return errno;

        data += written;
        left -= (size_t) written;
    }

    return 0;
}

/** Opens a new file beside the target under a name the preset scan never lists. */
int openTemporaryBeside (const juce::File& target, juce::String& path)
{
    const auto folder = target.getParentDirectory().getFullPathName() + "/";

    for (int attempt = 0;; ++attempt)
    {
        // Tries ".saving.tmp", then ".saving1.tmp" up to ".saving100.tmp". O_EXCL makes open fail
        // rather than reuse an existing file, so a leftover temporary is never overwritten. After
        // the last attempt, -1 is returned with errno still EEXIST.
        path = folder + ".saving" + (attempt > 0 ? juce::String (attempt) : juce::String()) + ".tmp";
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd >= 0 || errno != EEXIST || attempt >= 100)
            return fd;
    }
}
} // namespace

int makeFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (isFolder (path))
        return 0;

    const auto parent = folder.getParentDirectory();

    // The recursion stops at the root, whose parent is itself. An error from an ancestor is
    // returned without trying the folders below it.
    if (parent != folder)
        if (const auto error = makeFolder (parent))
            return error;

    if (::mkdir (path.toRawUTF8(), 0777) == 0)
        return 0;

    // EEXIST can mean another process created the folder in the meantime, which counts as success.
    // It can also mean a non-folder is in the way, which is reported as ENOTDIR.
    if (errno == EEXIST)
        return isFolder (path) ? 0 : ENOTDIR;

    return errno;
}

int replaceFile (const juce::File& target, const juce::MemoryBlock& bytes)
{
    juce::String temporary;
    const int fd = openTemporaryBeside (target, temporary);

    if (fd < 0)
        return errno;

    auto error = writeAll (fd, bytes);

    // A close failure is reported only when the write itself succeeded, so the first error is the
    // one kept.
    if (::close (fd) != 0 && error == 0)
        error = errno;

    // Renaming within the same folder replaces the target in one step, so readers see either the
    // old file or the complete new one.
    if (error == 0 && ::rename (temporary.toRawUTF8(), pathOf (target)) != 0)
        error = errno;

    if (error != 0)
        ::unlink (temporary.toRawUTF8());

    return error;
}

int removeFile (const juce::File& file)
{
    if (::unlink (pathOf (file)) == 0)
        return 0;

    const auto error = errno;
    // When the trash move also fails, the unlink's errno is returned, since errno may have changed
    // in between.
    return file.moveToTrash() ? 0 : error;
}

std::vector<std::string> entryNames (const juce::File& folder)
{
    std::vector<std::string> names;
    auto* directory = ::opendir (pathOf (folder));

    // An unreadable folder yields an empty list, not an error.
    if (directory == nullptr)
        return names;

    while (const auto* entry = ::readdir (directory))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);

    ::closedir (directory);
    return names;
}

juce::String describeError (int error)
{
    switch (error)
    {
        case EROFS:        return "the preset folder is read-only";
        case EACCES:
        case EPERM:        return "no permission to change the preset folder";
        case ENOSPC:
        case EDQUOT:       return "the disk is full";
        case ENOTDIR:      return "a file stands where a folder should be";
        case EISDIR:       return "a folder has the preset's file name";
        case ENAMETOOLONG: return "the name is too long for the disk";
        default:           break;
    }

    // The error's symbolic name: the same in every language.
    const auto* name = ::strerrorname_np (error);
    // Unlisted errors fall back to the symbolic errno name, or to the bare number when there is no
    // name.
    return "error " + (name != nullptr ? juce::String (name) : juce::String (error));
}
} // namespace presetfolder
