#include "VorbisFileReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vellaris::tools
{
namespace
{
    // Bridges vorbisfile's stdio-style callbacks to a juce::InputStream, then decodes Ogg Vorbis
    // forward for a juce::AudioFormatReader. ChainedVorbisDecoder sits between vorbisfile and the
    // reader and cuts each chained stream at its own recorded length. The reader tracks how many
    // frames it has consumed and seeks back to the file's start only when asked for earlier
    // samples.
    size_t readOgg (void* buffer, size_t size, size_t count, void* source)
    {
        // Each read asks for at most 1 MiB, and the result is counted in whole items of `size`
        // bytes.
        const auto bytes = (int) std::min<size_t> (size * count, 1 << 20);
        const auto got = static_cast<juce::InputStream*> (source)->read (buffer, bytes);
        return size > 0 && got > 0 ? (size_t) got / size : 0;
    }

    int seekOgg (void* source, ogg_int64_t offset, int whence)
    {
        auto& stream = *static_cast<juce::InputStream*> (source);
        const auto base = whence == SEEK_CUR ? stream.getPosition() : whence == SEEK_END ? stream.getTotalLength() : 0;
        const auto target = base + (juce::int64) offset;
        // Returns 0 or -1 as vorbisfile expects, and refuses positions outside the stream.
        return target >= 0 && target <= stream.getTotalLength() && stream.setPosition (target) ? 0 : -1;
    }

    long tellOgg (void* source)
    {
        return (long) static_cast<juce::InputStream*> (source)->getPosition();
    }

    ov_callbacks inputStreamCallbacks()
    {
        // The close callback is null because the stream belongs to the reader, not to vorbisfile.
        return { readOgg, seekOgg, nullptr, tellOgg };
    }

    class VorbisFileReader final : public juce::AudioFormatReader
    {
    public:
        explicit VorbisFileReader (juce::InputStream* stream) : AudioFormatReader (stream, "Ogg-Vorbis file")
        {
            usesFloatingPointData = true;
            // The samples handed out are floats; 16 is only a nominal depth. lengthInSamples is
            // left for the caller to set.
            bitsPerSample = 16;

            if (! openVorbisFile (file, *input))
                return;

            // opened makes the destructor call ov_clear only on a file that opened.
            opened = true;
            if (const auto* info = ov_info (&file, -1))
            {
                numChannels = (unsigned int) info->channels;
                sampleRate = (double) info->rate;
            }
        }

        ~VorbisFileReader() override
        {
            if (opened)
                ov_clear (&file);
        }

        bool isOpen() const noexcept { return opened && numChannels > 0; }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                          int numSamples) override
        {
            // lengthInSamples is the length the caller set from a full decode.
            clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                               lengthInSamples);

            // Back to the start for a read behind what was decoded; forward by decoding.
            if (startSampleInFile < position)
            {
                ov_raw_seek (&file, 0);
                decoder.restart();
                position = 0;
                pending = 0;
            }

            // position counts frames already taken from the decoder, from the file's start. For a
            // read at 10000 from 0, with 4096-frame blocks, two blocks are skipped whole, 1808
            // frames of the third are skipped, and copying starts at its 1809th frame.
            while (numSamples > 0 && startSampleInFile < lengthInSamples)
            {
                if (pending == 0 && ! decodeMore())
                    break;

                const auto skip = (int) std::min<juce::int64> (pending, startSampleInFile - position);
                // A round either skips frames or copies them, never both.
                const auto take = skip > 0 ? 0 : std::min (pending, numSamples);

                for (int channel = 0; channel < numDestChannels && take > 0; ++channel)
                    if (auto* destination = destChannels[channel])
                    {
                        // The destination holds 32-bit ints, but float bits are copied into it
                        // because usesFloatingPointData is set; channels the file lacks get
                        // silence.
                        if (channel < (int) numChannels)
                            std::memcpy (destination + startOffsetInDestBuffer, decoded[channel] + used, (size_t) take * sizeof (float));
                        else
                            std::memset (destination + startOffsetInDestBuffer, 0, (size_t) take * sizeof (float));
                    }

                const auto advance = skip > 0 ? skip : take;
                used += advance;
                pending -= advance;
                position += advance;
                // Only copied frames move the request forward; skipped ones move position alone.
                startSampleInFile += take;
                startOffsetInDestBuffer += take;
                numSamples -= take;
            }

            // What the stream no longer gives is silence.
            for (int channel = 0; channel < numDestChannels && numSamples > 0; ++channel)
                if (auto* destination = destChannels[channel])
                    std::memset (destination + startOffsetInDestBuffer, 0, (size_t) numSamples * sizeof (float));
            return true;
        }

    private:
        bool decodeMore()
        {
            for (;;)
            {
                // OV_HOLE marks a gap in the data and is passed over; 0 or another error ends
                // decoding.
                const auto got = decoder.read (file, decoded, 4096);
                if (got == OV_HOLE)
                    continue;
                if (got <= 0)
                    return false;
                pending = (int) got;
                used = 0;
                return true;
            }
        }

        OggVorbis_File file {};
        ChainedVorbisDecoder decoder;
        bool opened = false;
        float** decoded = nullptr;
        int pending = 0, used = 0;
        juce::int64 position = 0;
    };
} // namespace

bool openVorbisFile (OggVorbis_File& file, juce::InputStream& stream)
{
    return ov_open_callbacks (&stream, &file, nullptr, 0, inputStreamCallbacks()) == 0;
}

long ChainedVorbisDecoder::read (OggVorbis_File& file, float**& samples, int most)
{
    for (;;)
    {
        int section = 0;
        const auto got = ov_read_float (&file, &samples, most, &section);
        if (got <= 0)
            return got;

        // Where opening leaves it, vorbisfile passes over a first chained stream whose audio is
        // all on its last page; from the file's first byte it does not.
        if (link < 0 && section > 0 && ! startedOver)
        {
            startedOver = true;
            ov_raw_seek (&file, 0);
            continue;
        }

        // A new link restarts the count of frames decoded in it.
        if (section != link)
        {
            link = section;
            decodedInLink = 0;
        }

        const auto length = ov_pcm_total (&file, section);
        // Keeps only the frames up to the link's recorded length. With length 1000, 900 frames
        // already decoded and 256 more, 100 are kept; later blocks of that link keep 0 and are
        // dropped by looping. A length of 0 or an error keeps everything.
        const auto kept = length > 0 ? std::clamp<juce::int64> (length - decodedInLink, 0, got) : (juce::int64) got;
        decodedInLink += got;

        if (kept > 0)
            return (long) kept;
    }
}

std::unique_ptr<juce::AudioFormatReader> makeVorbisFileReader (std::unique_ptr<juce::InputStream> stream)
{
    // The reader owns the stream from here, and destroying a reader that did not open also
    // releases the stream.
    auto reader = std::make_unique<VorbisFileReader> (stream.release());
    if (! reader->isOpen())
        return nullptr;
    return reader;
}
} // namespace vellaris::tools
