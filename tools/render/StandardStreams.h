#pragma once

#include "common/AudioFileInput.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vellaris::render
{
/** Standard output as a JUCE stream. It can seek when it is a regular file opened without
    O_APPEND (`> wet.wav`); positions count from where the stream stood at the start. */
class StandardOutputStream final : public juce::OutputStream
{
public:
    StandardOutputStream();

    bool canSeek() const noexcept { return start >= 0; }

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    juce::int64 start = -1;  ///< the file offset of position 0; -1 when it cannot seek
    juce::int64 position = 0;
};

/** Standard input as a file the readers can seek in: itself when it is a regular file, else a copy
    in a temporary file that is unlinked as soon as it is made, so that nothing is left behind
    however the tool ends. */
class StandardInputFile
{
public:
    StandardInputFile() = default;
    ~StandardInputFile();

    /** Makes it ready; an error text when it cannot. */
    juce::String open();

    /** New streams over its bytes, for as long as this object lives. */
    tools::StreamOpener opener() const;

private:
    int descriptor = -1;
    bool ownsDescriptor = false;
    juce::int64 start = 0, length = 0;

    JUCE_DECLARE_NON_COPYABLE (StandardInputFile)
};
} // namespace vellaris::render
