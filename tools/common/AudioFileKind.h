#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::tools
{
/** What a file's first bytes show it to be. */
enum class AudioFileKind
{
    wav,
    aiff,
    flac,
    ogg,
    id3Tag,  ///< an ID3 tag, which FLAC and MP3 files may start with; what follows it tells
    mp3,
    unknown
};

/** How many of a file's first bytes tell its kind. */
constexpr size_t headerBytesToRecognise = 12;

/** The kind a file's first bytes show (at least headerBytesToRecognise of them, unless the file
    is shorter). */
AudioFileKind kindOfHead (const char* head, size_t size);

/** The kind of a whole file: behind an ID3 tag, what follows it. */
AudioFileKind kindOfFile (juce::InputStream& stream);

/** Why a file of this kind (mp3 or unknown) is refused, naming it as `name`:
    "cannot read NAME: it is an MP3 file, not a WAV, AIFF, FLAC or Ogg Vorbis file". */
juce::String notReadable (AudioFileKind kind, const juce::String& name);
} // namespace vellaris::tools
