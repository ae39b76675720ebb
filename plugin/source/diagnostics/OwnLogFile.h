#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** The shared log file, opened only when it is our own: a regular file with one name, reached
    without following a link at its own path. A link, pipe, device, folder or a file with more
    names is somebody else's and is never opened for writing, truncated or waited on. */
class OwnLogFile
{
public:
    enum class Status
    {
        open,       ///< ours, and open
        missing,    ///< nothing there (and not created)
        notOurs,    ///< something else is there: left alone
        failed      ///< ours or missing, but it could not be opened
    };

    /** `flags`: O_RDONLY, O_RDWR or O_WRONLY, with O_APPEND and O_CREAT as needed. A file that
        O_CREAT makes is readable by its owner only. */
    OwnLogFile (const juce::File& file, int flags);
    ~OwnLogFile();

    Status getStatus() const noexcept { return status; }
    bool isOpen() const noexcept { return status == Status::open; }
    int getDescriptor() const noexcept { return fd; }

private:
    int fd = -1;
    Status status = Status::failed;

    JUCE_DECLARE_NON_COPYABLE (OwnLogFile)
};
}
