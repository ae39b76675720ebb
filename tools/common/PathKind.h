#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::tools
{
/** What a path names, links followed. */
enum class PathKind
{
    missing,
    regularFile,
    folder,
    device,      ///< a character device (/dev/null, a terminal)
    diskDevice,  ///< a block device
    pipe,
    socket,
    unknown  ///< it cannot be looked at (no permission, a file where a folder should be)
};

PathKind kindOf (const juce::File& file);

/** What the path is, for a message: "is a folder", "is a device", "does not exist", ... */
juce::String describe (PathKind kind);
} // namespace vellaris::tools
