#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::tools
{
/** How much audio a compressed file really holds, against what its header says. JUCE's FLAC and
    Ogg Vorbis readers take the header's length and play silence for whatever the file lacks. */
struct DecodedLength
{
    juce::int64 promised = 0;     ///< FLAC's stream info or Ogg's last page; 0 when it says nothing
    juce::int64 decoded = 0;      ///< frames the stream decodes to, to its end
    juce::String damage;          ///< the first fault the decoder met, worded for the user; empty when none
    juce::int64 damagedAt = -1;   ///< frames decoded before that fault
    juce::String contradiction;   ///< how the audio differs from its header (sample size, channels, rate); empty when it does not
    juce::String outOfOrder;      ///< where a FLAC stream's blocks stop following one another, worded for the user; empty when they do
    bool signatureMismatch = false; ///< a whole FLAC stream decodes to other audio than its header's MD5 signature says
    juce::int64 audioEnd = -1;    ///< where a FLAC stream that decodes whole ends, bytes after it left unread; -1 otherwise
    juce::int64 cutFrameAt = -1;  ///< where the frame that a FLAC stream of unknown length ends inside begins; -1 when none

    /** Nothing decodes after the first fault: the stream ends there, as a file cut short does. */
    bool endsAtDamage() const noexcept { return damage.isNotEmpty() && damagedAt == decoded; }
};

/** Decodes a FLAC stream from its start to its end; each frame must have the sample size,
    channels and rate of the stream info and start where the one before it ended, and the whole
    must match the stream info's MD5 signature where it holds one (not all zero). Bytes after the
    last frame are no damage once every frame the stream info promises has decoded and nothing
    decodes after them that continues the stream: a second stream appended is such bytes. A
    stream that does not say its length must end at a frame's end, or with tags appended to it
    (see findAppendedTags), which are not decoded. */
DecodedLength decodeFlacLength (juce::InputStream& stream);

/** Decodes an Ogg Vorbis stream from its start to its end, each chained stream ending where its
    own last position says; every chained stream must keep the first one's channels and rate. */
DecodedLength decodeVorbisLength (juce::InputStream& stream);
} // namespace vellaris::tools
