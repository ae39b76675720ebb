#include "BytesAfterAudio.h"

#include <algorithm>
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

    struct ApeFrame
    {
        juce::uint32 version = 0, size = 0, items = 0, flags = 0;
    };

    constexpr juce::uint32 apeHasHeader = 0x80000000u, apeIsHeader = 0x20000000u;

    /** The fields of an APE tag's header or footer at `position`; nothing when none is there. */
    std::optional<ApeFrame> apeFrameAt (juce::InputStream& stream, juce::int64 position)
    {
        if (! holdsAt (stream, position, "APETAGEX", 8))
            return {};

        ApeFrame frame;
        frame.version = (juce::uint32) stream.readInt();
        frame.size = (juce::uint32) stream.readInt();  // the items and the footer
        frame.items = (juce::uint32) stream.readInt();
        frame.flags = (juce::uint32) stream.readInt();
        return frame;
    }

    /** Whether APE tag items fill `start` to `end` exactly: each a 32-bit value size, 32-bit
        flags, a key of 2 to 255 printable ASCII bytes ending in a zero byte, and its value. A
        footer alone, whose size may reach back into the audio, is no tag. */
    bool apeItemsFill (juce::InputStream& stream, juce::int64 start, juce::int64 end)
    {
        auto at = start;
        while (at < end)
        {
            if (! stream.setPosition (at))
                return false;
            const auto valueBytes = (juce::int64) (juce::uint32) stream.readInt();
            stream.readInt();

            char key[256];
            const auto got = stream.read (key, (int) std::clamp<juce::int64> (end - at - 8, 0, (juce::int64) sizeof (key)));
            const auto* keyEnd = static_cast<const char*> (std::memchr (key, 0, (size_t) std::max (0, got)));
            if (keyEnd == nullptr || keyEnd - key < 2
                || ! std::all_of (static_cast<const char*> (key), keyEnd, [] (char c) { return c >= 0x20 && c <= 0x7e; }))
                return false;

            at += 8 + (keyEnd - key) + 1 + valueBytes;
        }
        return at == end;
    }

    /** Where an APE tag whose footer ends at `end` begins, its version's name; nothing when no
        whole tag ends there (its items and the header its flags promise included) or it does
        not fit between `from` and `end`. */
    std::optional<std::pair<juce::int64, juce::String>> apeTagEndingAt (juce::InputStream& stream, juce::int64 from, juce::int64 end)
    {
        const auto footerStart = end - apeFooterBytes;
        const auto footer = footerStart >= from ? apeFrameAt (stream, footerStart) : std::nullopt;
        if (! footer || (footer->version != 1000 && footer->version != 2000) || (footer->flags & apeIsHeader) != 0
            || footer->size < apeFooterBytes)
            return {};

        const bool hasHeader = (footer->flags & apeHasHeader) != 0;
        const auto itemsStart = end - footer->size;
        const auto start = itemsStart - (hasHeader ? apeFooterBytes : 0);
        if (start < from || ! apeItemsFill (stream, itemsStart, footerStart))
            return {};

        if (hasHeader)
        {
            const auto header = apeFrameAt (stream, start);
            if (! header || header->version != footer->version || header->size != footer->size || header->items != footer->items
                || header->flags != (footer->flags | apeIsHeader))
                return {};
        }

        return std::pair { start, juce::String (footer->version == 2000 ? "an APEv2 tag" : "an APEv1 tag") };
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
