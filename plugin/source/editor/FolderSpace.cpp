#include "FolderSpace.h"

#include <limits>
#include <sys/statvfs.h>

namespace tw
{
FolderSpace FolderSpace::of (const juce::File& folder)
{
    auto existing = folder;
    while (! existing.isDirectory() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    struct statvfs volume {};
    if (statvfs (existing.getFullPathName().toRawUTF8(), &volume) != 0)
        return { folder, std::numeric_limits<juce::int64>::max(), true };

    // Without root's reserve; a file system that keeps no count of files reports none in total.
    return { folder, (juce::int64) volume.f_bavail * (juce::int64) volume.f_frsize,
             volume.f_files == 0 || volume.f_favail > 0 };
}
} // namespace tw
