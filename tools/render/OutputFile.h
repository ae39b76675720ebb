#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <sys/types.h>

namespace vellaris::render
{
/** Where writing to `file` writes: the path its symbolic links lead to, also when the last one
    leads to a file not made yet. A render writes through links rather than replacing them. */
juce::File followLinks (const juce::File& file);

/** One file under any of its names. */
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator== (const FileIdentity&) const = default;
};

/** The regular file at a path (links followed), or nothing. */
std::optional<FileIdentity> identityOf (const juce::File& file);

/** The regular file an open descriptor reads or writes, or nothing (a pipe, a terminal). */
std::optional<FileIdentity> identityOfDescriptor (int descriptor);

/** Why `file` may not be written as `flag`'s file, or empty: it must be a new path or an existing
    regular file, never a folder, device or pipe that replacing would destroy. */
juce::String checkOutputPath (const juce::File& file, const juce::String& flag);

/** The file a render writes before it replaces the output with it: beside the output and named
    after it, so the next render to the same output takes over one that a killed render left
    behind. It is locked while written, so two renders to one output at once cannot mix. Removed
    unless it replaced the output. */
class PartialOutput
{
public:
    explicit PartialOutput (juce::File output);
    ~PartialOutput();

    static juce::File partialFileFor (const juce::File& output);

    /** Claims the partial file, empty; an error text when it cannot. */
    juce::String claim();

    /** A stream that writes the claimed file from its start. */
    std::unique_ptr<juce::OutputStream> createStream() const;

    /** Moves the written file over the output. */
    bool replaceOutput();

private:
    juce::File output, partial;
    int fd = -1;
    bool replaced = false;

    JUCE_DECLARE_NON_COPYABLE (PartialOutput)
};
} // namespace vellaris::render
