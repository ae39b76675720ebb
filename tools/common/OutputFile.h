#pragma once

#include "DescriptorOutputStream.h"
#include "StopSignals.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <sys/types.h>

namespace vellaris::tools
{
/** Where writing to `file` writes: the path its symbolic links lead to, also when the last one
    leads to a file not made yet. The tools write through links rather than replacing them. */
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

/** Why `file` may not be written as `flag`'s file, or empty: it must be a new path, an existing
    regular file (replaced), or a character device or pipe (written into); never a folder, a disk
    device or a socket. */
juce::String checkOutputPath (const juce::File& file, const juce::String& flag);

/** A file a tool writes by name. A new or regular file is written to a partial file beside it,
    named after it and the tool, so that the next run to the same output takes over one that a
    killed run left behind; the partial file is locked while written, so two runs to one output at
    once cannot mix, and moved over the output only when complete (removed otherwise, also when
    a signal stops the tool). A character device (/dev/null) or a pipe is written straight into
    and stays what it is. */
class OutputTarget
{
public:
    /** `program` is the tool writing ("vellaris-render"): it names the partial file and the
        messages. */
    OutputTarget (juce::File output, juce::String program);
    ~OutputTarget();

    static juce::File partialFileFor (const juce::File& output, const juce::String& writingProgram);

    /** Opens what the tool writes into; an error text when it cannot. */
    juce::String claim();

    /** A stream that writes what claim() opened, from its start. */
    std::unique_ptr<DescriptorOutputStream> createStream() const;

    /** Claims and writes `bytes`, to be completed later; an error text when either step fails. */
    juce::String writeAll (const juce::MemoryBlock& bytes);

    /** Moves the written file over the output. Where the file system swaps two names at once, the
        file it replaces stays under the partial file's name until settle() or moveBack(). An error
        text naming the output and why when it cannot be moved. */
    juce::String moveIntoPlace();

    /** Undoes moveIntoPlace(): the output is what it was, if it can be put back. */
    void moveBack();

    /** Makes moveIntoPlace() final: the file the output replaced is removed. */
    void settle();

private:
    /** Why the partial file cannot be made, naming the output and its folder. */
    juce::String cannotCreatePartial (int errorNumber) const;

    juce::File output;
    juce::String program;
    juce::File partial;
    bool direct = false;
    int fd = -1;
    bool moved = false, replaced = false, swapped = false, completed = false;
    std::unique_ptr<RemovedOnStop> removedOnStop;

    JUCE_DECLARE_NON_COPYABLE (OutputTarget)
};

/** Moves each target's written file over its output (null targets left out), all of them or none:
    when one cannot be moved, those moved before it are moved back. A stopping signal waits until
    it is done. An error text naming the output that could not be written and why, or empty. */
juce::String completeTogether (std::initializer_list<OutputTarget*> targets);
} // namespace vellaris::tools
