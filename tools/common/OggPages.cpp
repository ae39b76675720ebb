/*
 * Walks an Ogg file page by page with libogg's sync layer, feeding it 64 KiB pieces of the stream.
 * Each page found is visited: its serial number picks a LogicalStream from a map, where its
 * sequence, start and end of stream are checked and the latest granule position of Vorbis streams
 * is kept. Every fault goes through note, which keeps only the first. A fault met once every
 * stream has ended is held back until another page follows it. When the input runs out without
 * damage and with some stream still open, the result says how the file stops short, giving frames
 * and seconds.
 */
#include "OggPages.h"

#include <ogg/ogg.h>

#include <cstring>
#include <map>
#include <memory>

namespace vellaris::tools
{
namespace
{
    /** One logical stream of the file, by its serial number. */
    struct LogicalStream
    {
        // The sequence number expected on this stream's next page.
        long nextPage = 0;
        bool ended = false;
        bool vorbis = false;
        juce::int64 frames = 0;  ///< the granule position of its latest page that ends a packet
        double sampleRate = 0.0; ///< a Vorbis stream's, from its identification header
    };

    bool beginsWith (const ogg_page& page, const char* signature, size_t length)
    {
        // Body length is checked first, so memcmp never reads past a short body.
        return page.body_len >= (long) length && std::memcmp (page.body, signature, length) == 0;
    }

    class PageWalker
    {
    public:
        PageWalker() { ogg_sync_init (&sync); }
        ~PageWalker() { ogg_sync_clear (&sync); }

        OggPageWalk walk (juce::InputStream& stream)
        {
            for (;;)
            {
                ogg_page page;
                // Positive is the length of a whole page returned, negative is a count of bytes
                // skipped in search of one, and zero means more input is needed.
                const auto bytes = ogg_sync_pageseek (&sync, &page);

                if (bytes > 0)
                {
                    visit (page);
                    offset += bytes;
                    continue;
                }

                if (bytes < 0)
                {
                    // The skipped run ends at sync.returned, so it starts `-bytes` before it. If
                    // it begins with the capture pattern, a page was there but failed its
                    // checksum. At most 4 bytes are compared, or fewer if fewer were skipped.
                    const auto* skipped = sync.data + sync.returned + bytes;
                    note (std::memcmp (skipped, "OggS", (size_t) std::min<long> (4, -bytes)) == 0
                              ? "the page at byte " + juce::String (offset) + " fails its checksum"
                              : "it is damaged at byte " + juce::String (offset) + ", where no page starts");
                    // `bytes` is negative here, so this moves the offset forward by the number
                    // skipped.
                    offset -= bytes;
                    continue;
                }

                constexpr int piece = 1 << 16;
                const auto got = stream.read (ogg_sync_buffer (&sync, piece), piece);
                // Zero or a failed read ends the walk; whatever is left in the sync buffer is
                // judged below.
                if (got <= 0)
                    break;
                ogg_sync_wrote (&sync, got);
            }

            if (result.damage.isEmpty() && ! everyStreamEnded())
                result.cutShort = (sync.fill > sync.returned ? "it ends inside a page at byte " + juce::String (offset)
                                                             : juce::String ("it ends without its end-of-stream page"))
                                + after() + seconds();
            return result;
        }

    private:
        void visit (const ogg_page& page)
        {
            // A fault held back once every stream had ended becomes damage as soon as any page
            // follows it.
            if (result.damage.isEmpty() && pendingDamage.isNotEmpty())
                result.damage = pendingDamage;

            const auto serial = ogg_page_serialno (&page);
            const auto number = ogg_page_pageno (&page);
            auto found = streams.find (serial);

            if (found == streams.end())
            {
                if (! ogg_page_bos (&page))
                    note ("the first page of its stream is missing at byte " + juce::String (offset));
                // Streams that play together all begin before any goes on; a chained one begins
                // once every one before it has ended.
                else if (! streams.empty() && ! beginningStreams && ! everyStreamEnded())
                    note ("a stream begins at byte " + juce::String (offset) + " before the one before it has ended");
                // A stream missing its first page is still added, with its sequence counted from
                // the page seen.
                found = streams.emplace (serial, startOf (page)).first;
            }
            else
            {
                auto& logical = found->second;
                if (logical.ended)
                    note ("a page at byte " + juce::String (offset) + " follows the end of its stream");
                else if (number > logical.nextPage)
                    note ((number - logical.nextPage == 1 ? "page " + juce::String (logical.nextPage) + " of its stream is missing"
                                                          : "pages " + juce::String (logical.nextPage) + " to "
                                                                + juce::String (number - 1) + " of its stream are missing")
                          + " at byte " + juce::String (offset));
                else if (number < logical.nextPage)
                    note ("page " + juce::String (number) + " of its stream comes again at byte " + juce::String (offset));
                // Resynchronises to the page just seen, so that a gap does not make every later
                // page look misplaced.
                logical.nextPage = number + 1;
            }

            auto& logical = found->second;
            // A granule of -1 marks a page on which no packet ends; only Vorbis streams' frames
            // are counted.
            if (const auto granule = ogg_page_granulepos (&page); granule >= 0 && logical.vorbis)
                logical.frames = granule;
            if (ogg_page_eos (&page))
                logical.ended = true;
            // Reset on every page, so it stays true only across an unbroken run of beginning
            // pages.
            beginningStreams = ogg_page_bos (&page) != 0;
        }

        static LogicalStream startOf (const ogg_page& page)
        {
            LogicalStream logical;
            logical.nextPage = ogg_page_pageno (&page) + 1;
            logical.vorbis = beginsWith (page, "\x01vorbis", 7);
            // The rate is read as 32 bits, little-endian, at body offset 12, and only when the
            // body holds 16 bytes.
            if (logical.vorbis && page.body_len >= 16)
                logical.sampleRate = (double) juce::ByteOrder::littleEndianInt (page.body + 12);
            return logical;
        }

        /** Keeps the first fault. One met after every stream has ended (a tag appended to the
            file) loses no audio and counts only when a page follows it. */
        void note (const juce::String& fault)
        {
            if (result.damage.isNotEmpty())
                return;

            // Before every stream has ended, a fault is damage at once; after, it waits in
            // pendingDamage.
            if (! everyStreamEnded())
                result.damage = fault + after();
            else if (pendingDamage.isEmpty())
                pendingDamage = fault + after();
        }

        bool everyStreamEnded() const
        {
            // With no stream seen, nothing has ended, so a file with no pages counts as
            // unfinished.
            if (streams.empty())
                return false;
            for (const auto& [serial, logical] : streams)
                if (! logical.ended)
                    return false;
            return true;
        }

        juce::int64 frames() const
        {
            juce::int64 total = 0;
            // Sums the latest granule of each Vorbis stream, so chained streams count together.
            for (const auto& [serial, logical] : streams)
                if (logical.vorbis)
                    total += logical.frames;
            return total;
        }

        juce::String after() const { return ", after " + juce::String (frames()) + " frames"; }

        /** " (0.85 s)" at the first Vorbis stream's rate. */
        juce::String seconds() const
        {
            // The map is ordered by serial number, so the rate comes from the Vorbis stream with
            // the lowest serial that has one.
            for (const auto& [serial, logical] : streams)
                if (logical.sampleRate > 0.0)
                    return " (" + juce::String ((double) frames() / logical.sampleRate, 2) + " s)";
            return {};
        }

        ogg_sync_state sync {};
        std::map<int, LogicalStream> streams;
        juce::int64 offset = 0;  ///< where the next page starts
        bool beginningStreams = false;  ///< the latest page began a stream
        // A fault met after every stream had ended; it counts only once another page follows.
        juce::String pendingDamage;
        OggPageWalk result;
    };
} // namespace

OggPageWalk walkOggPages (juce::InputStream& stream)
{
    // A fresh walker each call, so no sync state or stream map carries over between files.
    return PageWalker().walk (stream);
}

juce::String oggCodecOf (juce::InputStream& stream)
{
    // A 27-byte page header, up to 255 lacing values and 8 bytes of body: enough for the first
    // page's header and the longest signature checked.
    juce::uint8 head[27 + 255 + 8] {};
    stream.setPosition (0);
    const auto got = stream.read (head, (int) sizeof (head));
    if (got < 27 || std::memcmp (head, "OggS", 4) != 0)
        return {};

    // Byte 26 is the page's segment count, and the body follows its lacing values. With one
    // segment, the body starts at 28 and 36 bytes must have been read.
    const auto bodyStart = 27 + (int) head[26];
    if (got < bodyStart + 8)
        return {};

    const auto* body = head + bodyStart;
    // The check above guarantees 8 body bytes, the most any signature compares.
    const auto is = [body] (const char* signature, size_t length) { return std::memcmp (body, signature, length) == 0; };

    if (is ("\x01vorbis", 7)) return "Vorbis";
    if (is ("\x7f" "FLAC", 5)) return "FLAC";
    if (is ("OpusHead", 8)) return "Opus";
    if (is ("Speex   ", 8)) return "Speex";
    return {};
}
} // namespace vellaris::tools
