#include "StandardStreams.h"

#include <cerrno>
#include <unistd.h>

namespace vellaris::render
{
bool StandardOutputStream::write (const void* data, size_t numBytes)
{
    for (auto* bytes = static_cast<const char*> (data); numBytes > 0;)
    {
        const auto done = ::write (STDOUT_FILENO, bytes, numBytes);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        numBytes -= (size_t) done;
        written += done;
    }
    return true;
}

juce::String copyStandardInputTo (const juce::File& file)
{
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return "cannot write \"" + file.getFullPathName() + "\" to hold standard input";

    char buffer[65536];
    for (;;)
    {
        const auto got = ::read (STDIN_FILENO, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return "cannot read standard input";
        if (got == 0)
            break;
        if (! out.write (buffer, (size_t) got))
            return "cannot write \"" + file.getFullPathName() + "\" to hold standard input";
    }
    out.flush();
    return out.getStatus().failed() ? "cannot write \"" + file.getFullPathName() + "\" to hold standard input" : juce::String();
}
} // namespace vellaris::render
