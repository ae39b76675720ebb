#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::tools
{
/** The tags that taggers append to a file after its audio: an ID3v1 tag in its last 128 bytes,
    and an APE tag (v1 or v2) found by its footer, at the very end or just before the ID3v1 tag,
    where the items before the footer fill its size exactly and the header its flags promise
    matches it. */
struct AppendedTags
{
    juce::int64 start = 0;    ///< where the first of them begins; the stream's length when there are none
    juce::StringArray names;  ///< as they lie in the file: "an APEv2 tag", "an ID3v1 tag"
};

/** The tags appended to `stream`, none of which begins before `from`. */
AppendedTags findAppendedTags (juce::InputStream& stream, juce::int64 from);

/** What a file carries from `from` to its end that is no part of its audio, worded to follow the
    file's name: "has 160 bytes after its audio, left unread: an APEv2 tag and an ID3v1 tag", or
    without what they are when the tool does not recognise them; empty when nothing follows. */
juce::String describeBytesAfterAudio (juce::InputStream& stream, juce::int64 from);
} // namespace vellaris::tools
