#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vellaris::tools
{
/** Writes an open descriptor (standard output, a device, a pipe or a file) through a buffer of
    64 KiB, so that a program reading the other end of a pipe gets the header together with the
    first samples, and the rest in large writes. It can seek when the descriptor is a regular file
    opened without O_APPEND; positions count from where the file stood when the stream was made.
    The descriptor stays open: whoever opened it closes it. */
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int descriptor);
    ~DescriptorOutputStream() override;

    bool canSeek() const noexcept { return start >= 0; }

    /** Why a write failed ("No space left on device"), or empty while none has. */
    juce::String getError() const { return error; }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

    static constexpr size_t bufferBytes = 1 << 16;

private:
    bool writeOut (const char* bytes, size_t numBytes);

    const int descriptor;
    juce::int64 start = -1;  ///< the file offset of position 0; -1 when it cannot seek
    juce::int64 position = 0;
    std::vector<char> buffer;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (DescriptorOutputStream)
};
} // namespace vellaris::tools
