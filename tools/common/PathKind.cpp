/*
 * Classifies what a path names, following links, and turns that kind into the wording used in
 * messages about input and output paths.
 */
#include "PathKind.h"

#include <cerrno>
#include <sys/stat.h>

namespace vellaris::tools
{
PathKind kindOf (const juce::File& file)
{
    struct stat info {};

    // Only ENOENT counts as missing; other stat failures, such as no permission or a file used as
    // a folder, give unknown.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? PathKind::missing : PathKind::unknown;

    if (S_ISREG (info.st_mode))  return PathKind::regularFile;
    if (S_ISDIR (info.st_mode))  return PathKind::folder;
    if (S_ISCHR (info.st_mode))  return PathKind::device;
    if (S_ISBLK (info.st_mode))  return PathKind::diskDevice;
    if (S_ISFIFO (info.st_mode)) return PathKind::pipe;
    if (S_ISSOCK (info.st_mode)) return PathKind::socket;
    return PathKind::unknown;
}

juce::String describe (PathKind kind)
{
    switch (kind)
    {
        case PathKind::missing:     return "does not exist";
        case PathKind::regularFile: return "is a file";
        case PathKind::folder:      return "is a folder";
        case PathKind::device:      return "is a device";
        case PathKind::diskDevice:  return "is a disk device";
        case PathKind::pipe:        return "is a pipe";
        case PathKind::socket:      return "is a socket";
        // unknown falls through to the text after the switch.
        case PathKind::unknown:     break;
    }
    return "cannot be looked at";
}
} // namespace vellaris::tools
