#include "AiffLayout.h"

namespace vellaris::tools
{
namespace
{
    constexpr int tag (const char (&text)[5])
    {
        return (int) ((juce::uint32) (unsigned char) text[0] << 24 | (juce::uint32) (unsigned char) text[1] << 16
                      | (juce::uint32) (unsigned char) text[2] << 8 | (juce::uint32) (unsigned char) text[3]);
    }

    juce::String textOf (int id)
    {
        juce::String text;
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            const auto c = (char) (((juce::uint32) id >> shift) & 0xff);
            if (c < 0x20 || c > 0x7e)
                return "0x" + juce::String::toHexString ((juce::int64) (juce::uint32) id).paddedLeft ('0', 8);
            text << juce::String::charToString (c);
        }
        return "\"" + text + "\"";
    }
} // namespace

juce::int64 AiffLayout::framesInFile() const noexcept
{
    return dataStart >= 0 && bytesPerFrame() > 0 ? std::max<juce::int64> (0, fileBytes - dataStart) / bytesPerFrame() : 0;
}

AiffLayout readAiffLayout (juce::InputStream& stream)
{
    AiffLayout layout;
    layout.fileBytes = stream.getTotalLength();

    if (stream.readIntBigEndian() != tag ("FORM"))
        return layout;

    // The walk stops where JUCE's reader stops, so that what it finds is what the reader uses.
    const auto end = stream.getPosition() + stream.readIntBigEndian();
    const auto type = stream.readIntBigEndian();
    if (type != tag ("AIFF") && type != tag ("AIFC"))
        return layout;

    layout.isForm = true;
    bool hasVersion = false;

    while (stream.getPosition() < end)
    {
        const auto position = stream.getPosition();
        const auto id = stream.readIntBigEndian();
        const auto length = (juce::int64) (juce::uint32) stream.readIntBigEndian();
        const auto body = position + 8;
        const auto chunkEnd = body + length;

        if (id != tag ("SSND") && body <= layout.fileBytes && chunkEnd > layout.fileBytes && layout.problem.isEmpty())
            layout.problem = "its " + textOf (id) + " chunk runs past the end of the file";

        if (id == tag ("FVER"))
        {
            hasVersion = true;
            const auto version = (juce::uint32) stream.readIntBigEndian();
            if (version != 0 && version != 0xa2805140)
            {
                layout.problem = "its format version is unknown";
                break;
            }
        }
        else if (id == tag ("COMM"))
        {
            layout.hasCommon = true;
            layout.channels = stream.readShortBigEndian();
            layout.promisedFrames = stream.readIntBigEndian();
            layout.bitsPerSample = stream.readShortBigEndian();
            stream.skipNextBytes (10);  // the rate: JUCE's reader reads it, the caller checks it

            if (length > 18)
            {
                const auto coding = stream.readIntBigEndian();
                layout.coding = textOf (coding).unquoted();
                if (coding != tag ("NONE") && coding != tag ("twos") && coding != tag ("sowt") && coding != tag ("fl32")
                    && coding != tag ("FL32"))
                {
                    layout.problem = "its samples are coded as " + textOf (coding);
                    break;
                }
            }
        }
        else if (id == tag ("SSND"))
        {
            layout.hasSound = true;
            layout.soundBytes = length;
            layout.dataStart = body + 8 + stream.readIntBigEndian();
        }
        else if (id != tag ("MARK") && id != tag ("COMT") && id != tag ("INST") && id != tag ("basc") && id != tag ("cate")
                 && ((hasVersion && layout.hasSound && layout.hasCommon) || stream.isExhausted()))
        {
            break;
        }

        if (! stream.setPosition (chunkEnd + (chunkEnd & 1)) || stream.getPosition() <= position)
            break;
    }

    return layout;
}
} // namespace vellaris::tools
