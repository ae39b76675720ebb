#pragma once

#include <juce_core/juce_core.h>

#include <sys/mount.h>

/** A small file system (512 KB) with no room left, as HOME, for as long as it lives; none without
    root. Filled with data only, it still takes new folders and empty files, as a disk full of data
    does; filled with files too, not even those. */
class FullDisk
{
public:
    enum class Fill
    {
        data,
        dataAndFiles
    };

    explicit FullDisk (Fill fill)
    {
        const auto options = fill == Fill::data ? "size=512k" : "size=512k,nr_inodes=64";
        if (mount ("tmpfs", folder().getFullPathName().toRawUTF8(), "tmpfs", 0, options) != 0)
            return;
        mounted = true;
        if (fill == Fill::dataAndFiles)
            for (int i = 0; folder().getChildFile ("filler" + juce::String (i)).create().wasOk(); ++i)
            {
            }
        juce::FileOutputStream rest (folder().getChildFile ("filler0"));
        const juce::MemoryBlock block (4096, true);
        while (rest.write (block.getData(), block.getSize()) && rest.getStatus().wasOk())
            rest.flush();
    }

    ~FullDisk()
    {
        if (mounted)
            umount2 (folder().getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const noexcept { return mounted; }
    juce::File folder() const { return scratch.getFile(); }

private:
    struct Scratch
    {
        Scratch() { file.getFile().createDirectory(); }
        ~Scratch() { file.getFile().deleteRecursively(); }
        juce::File getFile() const { return file.getFile(); }
        juce::TemporaryFile file;
    } scratch;
    bool mounted = false;
};
