#pragma once

#include <juce_core/juce_core.h>

#include <limits>

namespace tw
{
/** The room left on the file system that holds a folder. */
struct FolderSpace
{
    juce::File folder;
    juce::int64 bytesFree = std::numeric_limits<juce::int64>::max();
    bool filesLeft = true; // whether a new file or folder can still be made there

    /** Measured on the nearest folder that exists: a full disk may not have let the folder
        itself be made. A folder that cannot be measured counts as roomy. */
    static FolderSpace of (const juce::File& folder);
};
} // namespace tw
