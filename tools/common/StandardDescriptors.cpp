/*
 * Fills standard descriptors 0 to 2 with /dev/null when the program starts without them.
 */
#include "StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vellaris::tools
{
StandardStreamsAtStart openClosedStandardStreams()
{
    StandardStreamsAtStart start;
    bool* closed[] { &start.inputClosed, &start.outputClosed, &start.errorClosed };

    for (int descriptor = 0; descriptor < 3; ++descriptor)
    {
        // fcntl fails with EBADF only on a descriptor that is not open; every other result leaves
        // it alone.
        if (::fcntl (descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;

        *closed[descriptor] = true;
        const int null = ::open ("/dev/null", O_RDWR);

        // open takes the lowest free number, usually the closed one itself, so dup2 is needed only
        // otherwise.
        if (null >= 0 && null != descriptor)
        {
            ::dup2 (null, descriptor);
            ::close (null);
        }
    }
    return start;
}
} // namespace vellaris::tools
