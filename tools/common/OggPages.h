#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::tools
{
/** What walking an Ogg file page by page finds. libvorbis passes over a page that fails its
    checksum or is missing at the start or the end of a stream, and plays a stream that stops
    without its last page as if it had ended there. */
struct OggPageWalk
{
    /** The first fault, worded to follow "cannot read FILE: " ("page 3 of its stream is missing,
        after 8192 frames"); empty when every page is whole and in its place. */
    juce::String damage;

    /** How a stream whose pages are all whole stops short, worded to follow "FILE is cut short: "
        ("it ends without its end-of-stream page, after 40960 frames (0.85 s)"); empty when
        every stream ends with its end-of-stream page. */
    juce::String cutShort;
};

/** Walks every page of an Ogg file: each must pass its checksum, follow the one before it in its
    stream by its sequence number, and every stream must begin with its first page and end with
    its end-of-stream page; a chained stream must begin after every stream before it has ended.
    Frames are counted by the Vorbis streams' granule positions. */
OggPageWalk walkOggPages (juce::InputStream& stream);

/** What codec an Ogg file's first page begins ("Vorbis", "FLAC", "Opus", "Speex"), or empty
    when its first packet names none of them. */
juce::String oggCodecOf (juce::InputStream& stream);
} // namespace vellaris::tools
