#include "WavLayout.h"

namespace vellaris::tools
{
namespace
{
    constexpr juce::uint32 fourCC (const char (&text)[5])
    {
        return (juce::uint32) (unsigned char) text[0] | (juce::uint32) (unsigned char) text[1] << 8
             | (juce::uint32) (unsigned char) text[2] << 16 | (juce::uint32) (unsigned char) text[3] << 24;
    }

    /** A chunk's ID as its four characters, or in hexadecimal when they are not all printable. */
    juce::String chunkName (juce::uint32 id)
    {
        juce::String name;
        for (int shift = 0; shift < 32; shift += 8)
        {
            const auto c = (char) ((id >> shift) & 0xff);
            if (c < 0x20 || c > 0x7e)
                return "0x" + juce::String::toHexString ((juce::int64) id).paddedLeft ('0', 8);
            name << juce::String::charToString (c);
        }
        return "\"" + name + "\"";
    }
} // namespace

juce::int64 WavLayout::promisedFrames() const noexcept
{
    return hasFormat && dataStart >= 0 && bytesPerFrame() > 0 ? dataBytes / bytesPerFrame() : 0;
}

juce::int64 WavLayout::framesInFile() const noexcept
{
    return hasFormat && dataStart >= 0 && bytesPerFrame() > 0 ? std::max<juce::int64> (0, fileBytes - dataStart) / bytesPerFrame() : 0;
}

WavLayout readWavLayout (juce::InputStream& stream)
{
    WavLayout layout;
    layout.fileBytes = stream.getTotalLength();

    const auto riff = (juce::uint32) stream.readInt();
    stream.readInt();

    if ((riff != fourCC ("RIFF") && riff != fourCC ("RF64")) || (juce::uint32) stream.readInt() != fourCC ("WAVE"))
        return layout;

    layout.isRiff = true;
    juce::int64 rf64DataBytes = -1;

    // Every chunk header inside the file is visited, whatever the RIFF size says.
    for (auto position = stream.getPosition(); position + 8 <= layout.fileBytes;)
    {
        stream.setPosition (position);
        const auto id = (juce::uint32) stream.readInt();
        const auto size = (juce::int64) (juce::uint32) stream.readInt();
        const auto body = position + 8;

        if (id == fourCC ("fmt ") && size >= 16)
        {
            const auto tag = (juce::uint16) stream.readShort();
            layout.channels = (int) (juce::uint16) stream.readShort();
            layout.sampleRate = (double) (juce::uint32) stream.readInt();
            stream.skipNextBytes (6);
            layout.bitsPerSample = (int) (juce::uint16) stream.readShort();
            layout.hasFormat = true;
            layout.isFloat = tag == 3;

            if (tag == 0xfffe && size >= 40)
            {
                stream.skipNextBytes (4);
                layout.speakerMask = (juce::uint32) stream.readInt();
                layout.isFloat = stream.readInt() == 3;  // the sub-format GUID's first field
            }
        }
        else if (id == fourCC ("ds64") && riff == fourCC ("RF64") && size >= 16)
        {
            stream.readInt64();
            rf64DataBytes = stream.readInt64();
        }
        else if (id == fourCC ("data"))
        {
            layout.dataStart = body;
            layout.dataBytes = rf64DataBytes > 0 ? rf64DataBytes : size;
            layout.lengthUnknown = riff == fourCC ("RIFF") && size == 0xffffffff;

            if (layout.lengthUnknown)
                layout.dataBytes = std::max<juce::int64> (0, layout.fileBytes - body);
        }

        if (id != fourCC ("data") && body + size > layout.fileBytes && layout.chunkPastTheEnd.isEmpty())
            layout.chunkPastTheEnd = chunkName (id);

        const auto chunkBytes = id == fourCC ("data") ? layout.dataBytes : size;
        position = body + chunkBytes + (chunkBytes & 1);
    }

    return layout;
}
} // namespace vellaris::tools
