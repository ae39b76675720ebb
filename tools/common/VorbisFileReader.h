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

/** vorbisfile's callbacks for a juce::InputStream given as the data source; the caller owns it. */
ov_callbacks inputStreamCallbacks();
} // namespace vellaris::tools
