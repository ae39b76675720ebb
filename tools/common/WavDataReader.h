#pragma once

#include "WavLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vellaris::tools
{
/** JUCE's WAV and AIFF readers pass frames through a buffer of this size and make no progress
    on a larger frame. */
constexpr juce::int64 largestFrameBytes = 480 * 3 * 4;

/** The samples of a WAV file's data chunk where its checked layout says they are, whatever else
    the file's chunks say: integers and 32-bit floats converted as JUCE's WAV reader converts
    them, and 64-bit floats, which that reader does not take. A read that comes back short fails
    rather than filling in silence. */
class WavDataReader final : public juce::AudioFormatReader
{
public:
    WavDataReader (juce::InputStream* stream, const WavLayout& wav);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    void copyFrames (int* const* dest, int offset, int numDest, const char* frames, int count) const noexcept;

    /** usesFloatingPointData: the destinations hold floats. */
    void copyDoubles (int* const* dest, int offset, int numDest, const char* frames, int count) const noexcept;

    const juce::int64 dataStart;
    const int bytesPerFrame;
};
} // namespace vellaris::tools
