#include "VorbisFileReader.h"

#include <cstdio>
#include <cstring>

namespace vellaris::tools
{
namespace
{
    size_t readOgg (void* buffer, size_t size, size_t count, void* source)
    {
        const auto bytes = (int) std::min<size_t> (size * count, 1 << 20);
        const auto got = static_cast<juce::InputStream*> (source)->read (buffer, bytes);
        return size > 0 && got > 0 ? (size_t) got / size : 0;
    }

    int seekOgg (void* source, ogg_int64_t offset, int whence)
    {
        auto& stream = *static_cast<juce::InputStream*> (source);
        const auto base = whence == SEEK_CUR ? stream.getPosition() : whence == SEEK_END ? stream.getTotalLength() : 0;
        const auto target = base + (juce::int64) offset;
        return target >= 0 && target <= stream.getTotalLength() && stream.setPosition (target) ? 0 : -1;
    }

    long tellOgg (void* source)
    {
        return (long) static_cast<juce::InputStream*> (source)->getPosition();
    }

    class VorbisFileReader final : public juce::AudioFormatReader
    {
    public:
        explicit VorbisFileReader (juce::InputStream* stream) : AudioFormatReader (stream, "Ogg-Vorbis file")
        {
            usesFloatingPointData = true;
            bitsPerSample = 16;

            if (ov_open_callbacks (input, &file, nullptr, 0, inputStreamCallbacks()) != 0)
                return;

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
            clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                               lengthInSamples);

            // Back to the start for a read behind what was decoded; forward by decoding.
            if (startSampleInFile < position)
            {
                ov_raw_seek (&file, 0);
                position = 0;
                pending = 0;
            }

            while (numSamples > 0 && startSampleInFile < lengthInSamples)
            {
                if (pending == 0 && ! decodeMore())
                    break;

                const auto skip = (int) std::min<juce::int64> (pending, startSampleInFile - position);
                const auto take = skip > 0 ? 0 : std::min (pending, numSamples);

                for (int channel = 0; channel < numDestChannels && take > 0; ++channel)
                    if (auto* destination = destChannels[channel])
                    {
                        if (channel < (int) numChannels)
                            std::memcpy (destination + startOffsetInDestBuffer, decoded[channel] + used, (size_t) take * sizeof (float));
                        else
                            std::memset (destination + startOffsetInDestBuffer, 0, (size_t) take * sizeof (float));
                    }

                const auto advance = skip > 0 ? skip : take;
                used += advance;
                pending -= advance;
                position += advance;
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
                int section = 0;
                const auto got = ov_read_float (&file, &decoded, 4096, &section);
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
        bool opened = false;
        float** decoded = nullptr;
        int pending = 0, used = 0;
        juce::int64 position = 0;
    };
} // namespace

ov_callbacks inputStreamCallbacks()
{
    return { readOgg, seekOgg, nullptr, tellOgg };
}

std::unique_ptr<juce::AudioFormatReader> makeVorbisFileReader (std::unique_ptr<juce::InputStream> stream)
{
    auto reader = std::make_unique<VorbisFileReader> (stream.release());
    if (! reader->isOpen())
        return nullptr;
    return reader;
}
} // namespace vellaris::tools
