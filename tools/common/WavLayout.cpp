#include "WavLayout.h"

#include "BytesAfterAudio.h"
#include "ChunkWalk.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace vellaris::tools
{
namespace
{
    struct ChunkHeader
    {
        char id[4] {};
        juce::int64 size = 0;

        bool is (const char* name) const noexcept { return std::memcmp (id, name, 4) == 0; }
    };

    ChunkHeader readChunkHeader (juce::InputStream& stream)
    {
        ChunkHeader header;
        stream.read (header.id, 4);
        header.size = (juce::int64) (juce::uint32) stream.readInt();
        return header;
    }

    /** Where the chunks that end the file start after a sound of unknown length that begins at
        `from`: the first offset in the file's last MiB from which whole chunks with printable IDs
        run exactly to the end (its last pad byte may be missing); `end` when none do. */
    juce::int64 startOfTrailingChunks (juce::InputStream& stream, juce::int64 from, juce::int64 end)
    {
        const auto windowStart = std::max (from, end - (juce::int64) (1 << 20));
        juce::MemoryBlock window;
        stream.setPosition (windowStart);
        stream.readIntoMemoryBlock (window, (ssize_t) (end - windowStart));
        const auto* bytes = static_cast<const char*> (window.getData());
        const auto size = (juce::int64) window.getSize();

        const auto chunksRunToTheEnd = [bytes, size] (juce::int64 at)
        {
            while (at + 8 <= size)
            {
                char id[4];
                std::memcpy (id, bytes + at, 4);
                if (printableChunkName (id).isEmpty())
                    return false;
                const auto chunkSize = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + at + 4);
                at += 8 + chunkSize + (chunkSize & 1);
            }
            return at == size || at == size + 1;
        };

        // Chunks start at even offsets of the file, as the sound does.
        for (auto at = windowStart + ((windowStart - from) & 1); at + 8 <= end; at += 2)
            if (chunksRunToTheEnd (at - windowStart))
                return at;
        return end;
    }

    /** "its "LIST" chunk", or where the file holds no chunk at all. */
    juce::String chunkRunsPastTheEnd (const ChunkHeader& chunk, juce::int64 position)
    {
        const auto name = printableChunkName (chunk.id);
        if (name.isEmpty())
            return damagedAt (position);
        return "its " + name + " chunk runs past the end of the file";
    }
} // namespace

bool WavLayout::isInteger() const noexcept
{
    return formatTag == 1 || (formatTag == 0xfffe && subFormat == 1);
}

bool WavLayout::isFloat() const noexcept
{
    return formatTag == 3 || (formatTag == 0xfffe && subFormat == 3);
}

juce::int64 WavLayout::promisedFrames() const noexcept
{
    return hasFormat && dataStart >= 0 && bytesPerFrame() > 0 ? dataBytes / bytesPerFrame() : 0;
}

juce::int64 WavLayout::framesInFile() const noexcept
{
    return hasFormat && dataStart >= 0 && bytesPerFrame() > 0 ? std::max<juce::int64> (0, tagsStart - dataStart) / bytesPerFrame() : 0;
}

namespace
{
    /** A size streaming writers leave in a header they cannot go back to: 0, 0xFFFFFFFF, or
        0x7FFFF000 (sox's and this tool's into a pipe; sox rounds it down to whole frames). */
    bool leftOpen (juce::int64 size, juce::int64 bytesPerFrame) noexcept
    {
        constexpr juce::int64 streamed = 0x7ffff000;
        return size == 0xffffffff || size == 0 || size == streamed || (bytesPerFrame > 0 && size == streamed / bytesPerFrame * bytesPerFrame);
    }

    /** The walk over a WAV file's chunks that fills in its layout. */
    class WavChunkWalk
    {
    public:
        WavChunkWalk (juce::InputStream& input, WavLayout& result, bool isRf64, juce::int64 riffBytes)
            : stream (input), layout (result), rf64 (isRf64), end (result.tagsStart), riffSize (riffBytes)
        {
        }

        /** Visits every chunk up to where the audio's chunks end; returns where that is. */
        juce::int64 run()
        {
            juce::int64 position = 12;
            while (position + 8 <= end && ! (audioIsWhole() && (position >= riffEnd() || ! chunkStartsAt (position))))
                position = visit (position);
            return std::min (position, end);
        }

    private:
        /** Reads the chunk at `position`; returns where the next one starts. */
        juce::int64 visit (juce::int64 position)
        {
            stream.setPosition (position);
            const auto chunk = readChunkHeader (stream);
            const auto body = position + 8;
            auto chunkBytes = chunk.size;

            if (chunk.is ("fmt "))
                readFormat (chunk, body);
            else if (chunk.is ("ds64") && rf64 && chunk.size >= 16)
                readRf64Sizes();
            else if (chunk.is ("data"))
                chunkBytes = readData (chunk, body);

            if (! chunk.is ("data") && body + chunk.size > end && layout.chunkPastTheEnd.isEmpty())
                layout.chunkPastTheEnd = chunkRunsPastTheEnd (chunk, position);

            // Some writers leave out the pad byte after a chunk of odd size.
            const auto padded = body + chunkBytes + (chunkBytes & 1);
            if ((chunkBytes & 1) != 0 && ! chunkStartsAt (padded) && chunkStartsAt (padded - 1))
                return padded - 1;
            return padded;
        }

        /** Whether a chunk with a printable ID starts at `position` and ends inside the file. */
        bool chunkStartsAt (juce::int64 position)
        {
            if (position + 8 > end)
                return false;
            stream.setPosition (position);
            const auto chunk = readChunkHeader (stream);
            return printableChunkName (chunk.id).isNotEmpty() && position + 8 + chunk.size <= end;
        }

        bool audioIsWhole() const noexcept
        {
            return layout.hasFormat && layout.dataStart >= 0 && layout.dataStart + layout.dataBytes <= end;
        }

        /** Where the RIFF chunk ends by its size, unless that is one a streaming writer leaves. */
        juce::int64 riffEnd() const noexcept
        {
            return dataStreamed || leftOpen (riffSize, 0) ? std::numeric_limits<juce::int64>::max() : 8 + riffSize;
        }

        void note (const juce::String& problem)
        {
            if (layout.problem.isEmpty())
                layout.problem = problem;
        }

        void readFormat (const ChunkHeader& chunk, juce::int64 body)
        {
            const auto held = std::min (chunk.size, end - body);

            if (layout.hasFormat)
            {
                if (chunk.size != formatBytes || ! sameBytes (stream, formatStart, body, held))
                    note ("its two \"fmt \" chunks disagree");
                return;
            }

            formatStart = body;
            formatBytes = chunk.size;
            layout.hasFormat = true;
            layout.formatTag = (int) (juce::uint16) stream.readShort();
            layout.channels = (int) (juce::uint16) stream.readShort();
            layout.sampleRate = (double) (juce::uint32) stream.readInt();
            stream.skipNextBytes (6);
            layout.bitsPerSample = (int) (juce::uint16) stream.readShort();

            if (held < 16)
                return note ("its \"fmt \" chunk is cut short (" + juce::String (held) + " of 16 bytes)");

            if (layout.formatTag != 0xfffe)
                return;

            if (held < 40)
                return note ("its extensible \"fmt \" chunk is cut short (" + juce::String (held) + " of 40 bytes)");

            stream.skipNextBytes (4);
            layout.speakerMask = (juce::uint32) stream.readInt();
            layout.subFormat = (juce::uint32) stream.readInt();
        }

        void readRf64Sizes()
        {
            stream.readInt64();
            rf64DataBytes = stream.readInt64();
        }

        /** Returns the bytes the data chunk's samples take. */
        juce::int64 readData (const ChunkHeader& chunk, juce::int64 body)
        {
            // A streamed sound runs to the end of the file, or to the chunks or tags that end it.
            const auto streamed = ! rf64 && leftOpen (chunk.size, layout.bytesPerFrame());
            const auto chunkBytes = streamed              ? startOfTrailingChunks (stream, body, end) - body
                                  : rf64DataBytes > 0     ? rf64DataBytes
                                                          : chunk.size;

            if (layout.dataStart < 0)
            {
                layout.dataStart = body;
                layout.dataBytes = chunkBytes;
                dataStreamed = streamed;
            }
            else if (chunkBytes != layout.dataBytes
                     || ! sameBytes (stream, layout.dataStart, body, std::min (chunkBytes, end - body)))
            {
                note ("its two \"data\" chunks disagree");
            }
            return chunkBytes;
        }

        juce::InputStream& stream;
        WavLayout& layout;
        const bool rf64;
        const juce::int64 end, riffSize;
        juce::int64 rf64DataBytes = -1, formatStart = -1, formatBytes = 0;
        bool dataStreamed = false;
    };

    /** The RIFF chunk's size: its header's, or RF64's from the ds64 chunk that comes first. */
    juce::int64 riffChunkBytes (juce::InputStream& stream, const ChunkHeader& riff)
    {
        if (! riff.is ("RF64"))
            return riff.size;

        stream.setPosition (12);
        const auto ds64 = readChunkHeader (stream);
        const auto size = ds64.is ("ds64") && ds64.size >= 16 ? stream.readInt64() : -1;
        return size >= 0 && size <= stream.getTotalLength() * 2 ? size : riff.size;
    }
} // namespace

WavLayout readWavLayout (juce::InputStream& stream)
{
    WavLayout layout;
    layout.fileBytes = stream.getTotalLength();

    const auto riff = readChunkHeader (stream);
    char wave[4] {};
    stream.read (wave, 4);

    if ((! riff.is ("RIFF") && ! riff.is ("RF64")) || std::memcmp (wave, "WAVE", 4) != 0)
        return layout;

    layout.isRiff = true;
    const auto riffBytes = riffChunkBytes (stream, riff);

    // Where the RIFF chunk's size runs to the file's end (give or take a pad byte), its last bytes
    // are its own, even when they read as a tag.
    const bool riffEndsTheFile = std::abs (8 + riffBytes - layout.fileBytes) <= 1;
    layout.tagsStart = riffEndsTheFile ? layout.fileBytes : findAppendedTags (stream, 12).start;

    // Every chunk header before the audio is visited, whatever the RIFF size says: streaming
    // writers leave it at 0 or at its largest, and some write less than their chunks take.
    layout.unreadFrom = WavChunkWalk (stream, layout, riff.is ("RF64"), riffBytes).run();
    return layout;
}
} // namespace vellaris::tools
