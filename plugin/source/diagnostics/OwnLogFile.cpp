#include "OwnLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw
{
namespace
{
    bool isOwnFile (const struct stat& info)
    {
        return S_ISREG (info.st_mode) && info.st_nlink == 1;
    }
}

OwnLogFile::OwnLogFile (const juce::File& file, int flags)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat info {};

    // Looked at first without opening: opening a device can do something by itself.
    if (::lstat (path, &info) == 0)
    {
        if (! isOwnFile (info))
        {
            status = Status::notOurs;
            return;
        }
    }
    else if (errno != ENOENT || (flags & O_CREAT) == 0)
    {
        status = errno == ENOENT ? Status::missing : Status::failed;
        return;
    }

    // Not following a link and not waiting on a pipe, in case one took the file's place since.
    do
        fd = ::open (path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
    {
        status = errno == ELOOP || errno == ENXIO || errno == EISDIR ? Status::notOurs
               : errno == ENOENT                                    ? Status::missing
                                                                    : Status::failed;
        return;
    }

    if (const bool known = ::fstat (fd, &info) == 0; ! known || ! isOwnFile (info))
    {
        ::close (fd);
        fd = -1;
        status = known ? Status::notOurs : Status::failed;
        return;
    }

    status = Status::open;
}

OwnLogFile::~OwnLogFile()
{
    if (fd >= 0)
        ::close (fd);
}
}
