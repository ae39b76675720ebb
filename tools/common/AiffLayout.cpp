#include "AiffLayout.h"

#include "ChunkWalk.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellaris::tools
{
namespace
{
    constexpr int tag (const char (&text)[5])
    {
        return (int) ((juce::uint32) (unsigned char) text[0] << 24 | (juce::uint32) (unsigned char) text[1] << 16
                      | (juce::uint32) (unsigned char) text[2] << 8 | (juce::uint32) (unsigned char) text[3]);
    }

    /** An ID as quoted text, or empty when it is no text. */
    juce::String nameOf (int id)
    {
        const char bytes[4] { (char) ((juce::uint32) id >> 24), (char) ((juce::uint32) id >> 16), (char) ((juce::uint32) id >> 8),
                              (char) id };
        return printableChunkName (bytes);
    }

    /** A coding's name, or its number when it is no text. */
    juce::String codingOf (int id)
    {
        const auto name = nameOf (id);
        return name.isNotEmpty() ? name : "0x" + juce::String::toHexString ((juce::int64) (juce::uint32) id).paddedLeft ('0', 8);
    }

    /** An 80-bit extended float, big-endian, as AIFF keeps its rate. */
    long double extendedFloat (const juce::uint8 (&bytes)[10])
    {
        const bool negative = (bytes[0] & 0x80) != 0;
        const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
        juce::uint64 mantissa = 0;
        for (int i = 2; i < 10; ++i)
            mantissa = mantissa << 8 | bytes[i];

        long double value;
        if (exponent == 0x7fff)
            value = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity() : std::numeric_limits<long double>::quiet_NaN();
        else
            value = std::ldexp ((long double) mantissa, std::max (exponent, 1) - 16383 - 63);  // a denormal's exponent counts as 1
        return negative ? -value : value;
    }
} // namespace

juce::int64 AiffLayout::framesInFile() const noexcept
{
    return dataStart >= 0 && bytesPerFrame() > 0 ? std::max<juce::int64> (0, fileBytes - dataStart) / bytesPerFrame() : 0;
}

namespace
{
    /** The walk over an AIFF file's chunks that fills in its layout, stopping where JUCE's reader
        stops, so that what it finds is what the reader uses. */
    class AiffChunkWalk
    {
    public:
        AiffChunkWalk (juce::InputStream& input, AiffLayout& result, bool isAifc) : stream (input), layout (result), aifc (isAifc) {}

        /** Reads the chunk at the stream's position; false where the reader would stop. */
        bool visit()
        {
            const auto position = stream.getPosition();
            const auto id = stream.readIntBigEndian();
            const auto length = (juce::int64) (juce::uint32) stream.readIntBigEndian();
            const auto body = position + 8;
            const auto chunkEnd = body + length;

            if (id != tag ("SSND") && body <= layout.fileBytes && chunkEnd > layout.fileBytes)
                note (nameOf (id).isEmpty() ? damagedAt (position) : "its " + nameOf (id) + " chunk runs past the end of the file");

            if (id == tag ("COMM") || id == tag ("SSND"))
                checkRepeat (id, body, length);

            if (! readChunk (id, length, body))
                return false;

            return stream.setPosition (chunkEnd + (chunkEnd & 1)) && stream.getPosition() > position;
        }

    private:
        struct Stretch
        {
            juce::int64 start = -1, length = -1;
        };

        void note (const juce::String& problem)
        {
            if (layout.problem.isEmpty())
                layout.problem = problem;
        }

        /** JUCE's reader takes the last of repeated chunks; one that differs from the first leaves
            no way to tell which is meant. */
        void checkRepeat (int id, juce::int64 body, juce::int64 length)
        {
            auto& first = id == tag ("COMM") ? firstCommon : firstSound;
            if (first.length < 0)
                first = { body, length };
            else if (first.length != length || ! sameBytes (stream, first.start, body, length))
                note ("its two " + nameOf (id) + " chunks disagree");
            stream.setPosition (body);
        }

        /** False where the reader would stop. */
        bool readChunk (int id, juce::int64 length, juce::int64 body)
        {
            if (id == tag ("FVER"))
                return readVersion();
            if (id == tag ("COMM"))
                return readCommon (length);
            if (id == tag ("SSND"))
                return readSound (length, body);

            const bool passedOver = id == tag ("MARK") || id == tag ("COMT") || id == tag ("INST") || id == tag ("basc") || id == tag ("cate");
            return passedOver || ! ((hasVersion && layout.hasSound && layout.hasCommon) || stream.isExhausted());
        }

        bool readVersion()
        {
            hasVersion = true;
            const auto version = (juce::uint32) stream.readIntBigEndian();
            if (version == 0 || version == 0xa2805140)
                return true;

            layout.problem = "its format version is unknown";
            return false;
        }

        bool readCommon (juce::int64 length)
        {
            if (length < 18)
                note ("its \"COMM\" chunk is cut short (" + juce::String (length) + " of 18 bytes)");

            layout.hasCommon = true;
            layout.channels = stream.readShortBigEndian();
            layout.promisedFrames = (juce::int64) (juce::uint32) stream.readIntBigEndian();
            layout.bitsPerSample = stream.readShortBigEndian();
            juce::uint8 rate[10] {};
            stream.read (rate, sizeof (rate));
            layout.sampleRate = extendedFloat (rate);

            // AIFC says how its samples are coded; without that, JUCE's reader would take any
            // coding for big-endian integers.
            if (aifc && length < 22)
                note ("its \"COMM\" chunk is cut short before the coding of its samples (" + juce::String (length) + " of 22 bytes)");

            if (length <= 18)
                return true;

            const auto coding = stream.readIntBigEndian();
            layout.coding = codingOf (coding).unquoted();
            for (const auto readable : { tag ("NONE"), tag ("twos"), tag ("sowt"), tag ("fl32"), tag ("FL32") })
                if (coding == readable)
                    return true;

            layout.problem = "its samples are coded as " + codingOf (coding);
            return false;
        }

        /** JUCE's reader adds the offset as a signed number: one past 2^31 would reach back into
            the header. Counted unsigned, it lies past the file and is refused. */
        bool readSound (juce::int64 length, juce::int64 body)
        {
            layout.hasSound = true;
            layout.soundBytes = length;
            const auto offset = (juce::int64) (juce::uint32) stream.readIntBigEndian();
            layout.dataStart = body + 8 + offset;
            if (offset > length - 8)
                note ("its sound chunk's samples start past its end");
            return true;
        }

        juce::InputStream& stream;
        AiffLayout& layout;
        const bool aifc;
        bool hasVersion = false;
        Stretch firstCommon, firstSound;
    };
} // namespace

AiffLayout readAiffLayout (juce::InputStream& stream)
{
    AiffLayout layout;
    layout.fileBytes = stream.getTotalLength();

    if (stream.readIntBigEndian() != tag ("FORM"))
        return layout;

    const auto end = stream.getPosition() + stream.readIntBigEndian();
    const auto type = stream.readIntBigEndian();
    if (type != tag ("AIFF") && type != tag ("AIFC"))
        return layout;

    layout.isForm = true;
    AiffChunkWalk walk (stream, layout, type == tag ("AIFC"));

    while (stream.getPosition() < end && walk.visit())
    {
    }

    return layout;
}
} // namespace vellaris::tools
