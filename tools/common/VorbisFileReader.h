#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <vorbis/vorbisfile.h>

#include <memory>

namespace vellaris::tools
{
/** An Ogg Vorbis file read from its start by decoding it; the caller sets its length (what
    decoding the whole file found). JUCE's reader sizes its buffer and seeks by the granule
    positions of the pages, and plays silence where they are 0 or missing. Samples come as the
    decoder gives them, as JUCE's reader passes them on. Null when the stream has no Vorbis
    headers. */
std::unique_ptr<juce::AudioFormatReader> makeVorbisFileReader (std::unique_ptr<juce::InputStream> stream);

/** Opens `file` on `stream`, which the caller owns; false when the stream has no Vorbis headers. */
bool openVorbisFile (OggVorbis_File& file, juce::InputStream& stream);

/** Decodes an open Ogg Vorbis file's chained streams one after another, each ending where its own
    last position says. libvorbis trims the end of a stream only within its last packet; the
    frames it leaves would delay every later stream. A stream whose last position says nothing
    (0 or none) keeps all it decodes. */
class ChainedVorbisDecoder
{
public:
    /** As ov_read_float: frames decoded into `samples` (at most `most`), 0 at the end, or a
        vorbisfile error. */
    long read (OggVorbis_File& file, float**& samples, int most);

    /** After a seek back to the file's start. */
    void restart() noexcept { link = -1; }

private:
    int link = -1;
    juce::int64 decodedInLink = 0;
    bool startedOver = false;
};
} // namespace vellaris::tools
