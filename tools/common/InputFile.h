#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vellaris::tools
{
/** An open file's bytes, read with pread() by any number of streams at once, so that a reader and
    the checks before it each go their own way through them. Its length is what the file held when
    it was opened: a read that comes back short of it (a file that shrank, a read error) is kept as
    the file's read problem, so that a render never plays zeros in place of what it could not read. */
class InputFile : public std::enable_shared_from_this<InputFile>
{
public:
    /** `descriptor`'s bytes from `start` on, `length` of them; closed at the end when `owns`. */
    InputFile (int descriptor, bool owns, juce::int64 start, juce::int64 length);
    ~InputFile();

    /** A regular file by its path; null with `error` set to the system's reason when it cannot be opened. */
    static std::shared_ptr<InputFile> open (const juce::File& file, juce::String& error);

    /** A new stream over all of the file's bytes, from their start. */
    std::unique_ptr<juce::InputStream> createStream();

    juce::int64 getLength() const noexcept { return length; }

    /** The first read that came back short, worded to follow "cannot read FILE: "; empty when none has. */
    const juce::String& getReadProblem() const noexcept { return readProblem; }

private:
    class Stream;

    /** "it shrank from 288044 to 72011 bytes while the tool read it" */
    juce::String shrunk() const;

    /** Reads at `position`; notes a read problem when it gets less than the file holds there. */
    int readAt (void* destination, int maxBytes, juce::int64 position);

    const int descriptor;
    const bool ownsDescriptor;
    const juce::int64 start, length;
    juce::String readProblem;

    JUCE_DECLARE_NON_COPYABLE (InputFile)
};
} // namespace vellaris::tools
