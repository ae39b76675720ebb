#include "AudioFileKind.h"

#include <cstring>

namespace vellaris::tools
{
namespace
{
    /** An MPEG audio layer III frame header: the sync word, a version and a bit rate and sample
        rate that exist. */
    bool startsMp3Frame (const unsigned char* bytes, size_t size)
    {
        if (size < 4 || bytes[0] != 0xff || (bytes[1] & 0xe0) != 0xe0)
            return false;

        const auto version = (bytes[1] >> 3) & 3, layer = (bytes[1] >> 1) & 3;
        const auto bitRate = bytes[2] >> 4, sampleRate = (bytes[2] >> 2) & 3;
        return version != 1 && layer == 1 && bitRate != 0 && bitRate != 15 && sampleRate != 3;
    }

    /** An ID3v2 tag's length, header and footer included, from its first ten bytes. */
    juce::int64 id3TagBytes (const unsigned char* head)
    {
        const auto size = (juce::int64) (head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f);
        const bool footer = (head[5] & 0x10) != 0;
        return 10 + size + (footer ? 10 : 0);
    }
} // namespace

AudioFileKind kindOfHead (const char* head, size_t size)
{
    const auto is = [&] (size_t at, const char* tag, size_t length = 4) { return size >= at + length && std::memcmp (head + at, tag, length) == 0; };

    if (is (0, "RIFF") || is (0, "RF64"))
        return AudioFileKind::wav;
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return AudioFileKind::aiff;
    if (is (0, "fLaC"))
        return AudioFileKind::flac;
    if (is (0, "OggS"))
        return AudioFileKind::ogg;
    if (is (0, "ID3", 3))
        return AudioFileKind::id3Tag;
    if (startsMp3Frame (reinterpret_cast<const unsigned char*> (head), size))
        return AudioFileKind::mp3;
    return AudioFileKind::unknown;
}

AudioFileKind kindOfFile (juce::InputStream& stream)
{
    unsigned char head[headerBytesToRecognise] {};
    stream.setPosition (0);
    const auto got = (size_t) std::max (0, stream.read (head, (int) sizeof (head)));
    const auto kind = kindOfHead (reinterpret_cast<const char*> (head), got);

    if (kind != AudioFileKind::id3Tag)
        return kind;
    if (got < 10)
        return AudioFileKind::unknown;

    // Behind the tag, after any padding: FLAC, whose decoder passes over the tag, or MP3 frames.
    stream.setPosition (id3TagBytes (head));
    char behind[4096];
    const auto behindBytes = std::max (0, stream.read (behind, (int) sizeof (behind)));
    int first = 0;
    while (first < behindBytes && behind[first] == 0)
        ++first;

    const auto after = kindOfHead (behind + first, (size_t) (behindBytes - first));
    return after == AudioFileKind::flac || after == AudioFileKind::mp3 ? after : AudioFileKind::unknown;
}

juce::String notReadable (AudioFileKind kind, const juce::String& name)
{
    return "cannot read " + name + ": " + (kind == AudioFileKind::mp3 ? "it is an MP3 file, not" : "not")
         + " a WAV, AIFF, FLAC or Ogg Vorbis file";
}
} // namespace vellaris::tools
