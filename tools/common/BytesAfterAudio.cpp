#include "BytesAfterAudio.h"

#include <cstring>
#include <optional>

namespace vellaris::tools
{
namespace
{
    constexpr juce::int64 id3v1Bytes = 128, apeFooterBytes = 32;

    bool holdsAt (juce::InputStream& stream, juce::int64 position, const char* text, size_t length)
    {
        char bytes[8] {};
        jassert (length <= sizeof (bytes));
        return position >= 0 && stream.setPosition (position) && stream.read (bytes, (int) length) == (int) length
            && std::memcmp (bytes, text, length) == 0;
    }

    /** Where an APE tag whose footer ends at `end` begins, its version's name; nothing when no
        footer ends there or it does not fit between `from` and `end`. */
    std::optional<std::pair<juce::int64, juce::String>> apeTagEndingAt (juce::InputStream& stream, juce::int64 from, juce::int64 end)
    {
        const auto footer = end - apeFooterBytes;
        if (footer < from || ! holdsAt (stream, footer, "APETAGEX", 8))
            return {};

        const auto version = (juce::uint32) stream.readInt();
        const auto size = (juce::int64) (juce::uint32) stream.readInt();  // the items and the footer
        stream.readInt();
        const auto flags = (juce::uint32) stream.readInt();
        const bool hasHeader = (flags & 0x80000000u) != 0, isHeader = (flags & 0x20000000u) != 0;

        const auto start = end - size - (hasHeader ? apeFooterBytes : 0);
        if ((version != 1000 && version != 2000) || isHeader || size < apeFooterBytes || start < from
            || (hasHeader && ! holdsAt (stream, start, "APETAGEX", 8)))
            return {};

        return std::pair { start, juce::String (version == 2000 ? "an APEv2 tag" : "an APEv1 tag") };
    }

    bool allZero (juce::InputStream& stream, juce::int64 from, juce::int64 end)
    {
        stream.setPosition (from);
        char piece[4096];
        for (auto left = end - from; left > 0;)
        {
            const auto got = stream.read (piece, (int) std::min<juce::int64> (left, (juce::int64) sizeof (piece)));
            if (got <= 0)
                return false;
            for (int i = 0; i < got; ++i)
                if (piece[i] != 0)
                    return false;
            left -= got;
        }
        return true;
    }

    juce::String bytes (juce::int64 count) { return juce::String (count) + (count == 1 ? " byte" : " bytes"); }
} // namespace

AppendedTags findAppendedTags (juce::InputStream& stream, juce::int64 from)
{
    const auto length = stream.getTotalLength();
    AppendedTags tags { length, {} };

    if (holdsAt (stream, length - id3v1Bytes, "TAG", 3) && length - id3v1Bytes >= from)
    {
        tags.start = length - id3v1Bytes;
        tags.names.add ("an ID3v1 tag");
    }

    if (const auto ape = apeTagEndingAt (stream, from, tags.start))
    {
        tags.start = ape->first;
        tags.names.insert (0, ape->second);
    }
    return tags;
}

juce::String describeBytesAfterAudio (juce::InputStream& stream, juce::int64 from)
{
    const auto length = stream.getTotalLength();
    if (from >= length)
        return {};

    const auto tags = findAppendedTags (stream, from);
    auto kinds = tags.names;

    if (tags.start > from)
    {
        if (allZero (stream, from, tags.start))
            kinds.insert (0, "zero padding");
        else if (! kinds.isEmpty())
            kinds.insert (0, bytes (tags.start - from) + " of no kind the tool knows");
    }

    auto said = "has " + bytes (length - from) + " after its audio, left unread";
    if (kinds.isEmpty())
        return said;

    const auto last = kinds[kinds.size() - 1];
    kinds.remove (kinds.size() - 1);
    return said + ": " + (kinds.isEmpty() ? last : kinds.joinIntoString (", ") + " and " + last);
}
} // namespace vellaris::tools
