#include "AudioFileInput.h"

#include "AiffLayout.h"
#include "DecodedLength.h"
#include "VorbisFileReader.h"
#include "WavLayout.h"
#include "dsp/common/PlayableSampleRates.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace vellaris::tools
{
namespace
{
    /** JUCE's WAV and AIFF readers pass frames through a buffer of this size and make no progress
        on a larger frame. */
    constexpr juce::int64 largestFrameBytes = 480 * 3 * 4;

    /** The samples of a WAV file's data chunk where its checked layout says they are, whatever
        else the file's chunks say: integers and 32-bit floats converted as JUCE's WAV reader
        converts them, and 64-bit floats, which that reader does not take. */
    class WavDataReader final : public juce::AudioFormatReader
    {
    public:
        WavDataReader (juce::InputStream* stream, const WavLayout& wav)
            : AudioFormatReader (stream, "WAV"), dataStart (wav.dataStart), bytesPerFrame ((int) wav.bytesPerFrame())
        {
            sampleRate = wav.sampleRate;
            bitsPerSample = (unsigned int) wav.bitsPerSample;
            lengthInSamples = wav.promisedFrames();
            numChannels = (unsigned int) wav.channels;
            usesFloatingPointData = wav.isFloat();
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                          int numSamples) override
        {
            clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                               lengthInSamples);
            if (numSamples <= 0)
                return true;

            input->setPosition (dataStart + startSampleInFile * bytesPerFrame);

            while (numSamples > 0)
            {
                char frames[largestFrameBytes];
                const auto count = std::min ((int) sizeof (frames) / bytesPerFrame, numSamples);
                const auto wanted = count * bytesPerFrame;
                const auto got = std::max (0, input->read (frames, wanted));
                std::memset (frames + got, 0, (size_t) (wanted - got));

                copyFrames (destChannels, startOffsetInDestBuffer, numDestChannels, frames, count);
                startOffsetInDestBuffer += count;
                numSamples -= count;
            }
            return true;
        }

    private:
        void copyFrames (int* const* dest, int offset, int numDest, const char* frames, int count) const noexcept
        {
            const auto channels = (int) numChannels;
            using LE = juce::AudioData::LittleEndian;

            switch (bitsPerSample)
            {
                case 8:  ReadHelper<juce::AudioData::Int32, juce::AudioData::UInt8, LE>::read (dest, offset, numDest, frames, channels, count); break;
                case 16: ReadHelper<juce::AudioData::Int32, juce::AudioData::Int16, LE>::read (dest, offset, numDest, frames, channels, count); break;
                case 24: ReadHelper<juce::AudioData::Int32, juce::AudioData::Int24, LE>::read (dest, offset, numDest, frames, channels, count); break;
                case 32:
                    if (usesFloatingPointData)
                        ReadHelper<juce::AudioData::Float32, juce::AudioData::Float32, LE>::read (dest, offset, numDest, frames, channels, count);
                    else
                        ReadHelper<juce::AudioData::Int32, juce::AudioData::Int32, LE>::read (dest, offset, numDest, frames, channels, count);
                    break;
                case 64: copyDoubles (dest, offset, numDest, frames, count); break;
                default: break;
            }
        }

        /** usesFloatingPointData: the destinations hold floats. */
        void copyDoubles (int* const* dest, int offset, int numDest, const char* frames, int count) const noexcept
        {
            for (int channel = 0; channel < numDest; ++channel)
                if (auto* destination = dest[channel])
                    for (int i = 0; i < count; ++i)
                    {
                        double value = 0.0;
                        if (channel < (int) numChannels)
                            std::memcpy (&value, frames + (size_t) (i * bytesPerFrame + channel * 8), sizeof (double));
                        const auto sample = (float) juce::ByteOrder::swapIfBigEndian (value);
                        std::memcpy (destination + offset + i, &sample, sizeof (float));
                    }
        }

        const juce::int64 dataStart;
        const int bytesPerFrame;
    };

    enum class Container
    {
        wav,
        aiff,
        flac,
        ogg,
        unknown
    };

    Container containerOf (const char* head, size_t got)
    {
        const auto is = [&] (size_t at, const char* tag) { return got >= at + 4 && std::memcmp (head + at, tag, 4) == 0; };

        if (is (0, "RIFF") || is (0, "RF64"))
            return Container::wav;
        if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
            return Container::aiff;
        if (is (0, "fLaC") || (got >= 3 && std::memcmp (head, "ID3", 3) == 0))
            return Container::flac;
        if (is (0, "OggS"))
            return Container::ogg;
        return Container::unknown;
    }

    OpenedAudioFile refused (const juce::String& error, int channels = 0) { return { nullptr, error, channels, {} }; }

    juce::String cutShort (const juce::String& name, juce::int64 promised, juce::int64 present)
    {
        return name + " is cut short: its header promises " + juce::String (promised) + " frames, the file holds "
             + juce::String (present);
    }

    /** Every buffer a render sizes from the rate stays bounded inside the rates the plug-in plays. */
    juce::String rateProblem (const juce::String& name, double rate)
    {
        if (twdsp::PlayableSampleRates::contains (rate))
            return {};

        if (std::isnan (rate))
            return "cannot read " + name + ": its rate is not a number";
        if (std::isinf (rate))
            return "cannot read " + name + ": its rate is infinite";

        const auto hertz = [] (double value) { return juce::String ((juce::int64) std::llround (value)); };
        return "cannot read " + name + ": its rate of " + hertz (rate) + " Hz is outside the " + hertz (twdsp::PlayableSampleRates::lowest)
             + " to " + hertz (twdsp::PlayableSampleRates::highest) + " Hz the plug-in plays";
    }

    /** The speakers of a WAV speaker mask's channels: its bits from the lowest up. */
    std::vector<int> speakersOfMask (juce::uint32 mask, int channels)
    {
        if (mask == 0)
            return {};

        std::vector<int> bits;
        for (int bit = 0; bit < 32 && (int) bits.size() < channels; ++bit)
            if ((mask & (1u << bit)) != 0)
                bits.push_back (bit);
        bits.resize ((size_t) channels, -1);
        return bits;
    }

    /** FLAC's and Vorbis's fixed channel orders, as WAV mask bits (FL 0, FR 1, FC 2, LFE 3,
        BL 4, BR 5, BC 8, SL 9, SR 10). */
    std::vector<int> fixedOrder (Container container, int channels)
    {
        static const std::vector<int> flac[] { {}, {}, { 0, 1 }, { 0, 1, 2 }, { 0, 1, 4, 5 }, { 0, 1, 2, 4, 5 },
                                               { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2, 3, 8, 9, 10 }, { 0, 1, 2, 3, 4, 5, 9, 10 } };
        static const std::vector<int> vorbis[] { {}, {}, { 0, 1 }, { 0, 2, 1 }, { 0, 1, 4, 5 }, { 0, 2, 1, 4, 5 },
                                                 { 0, 2, 1, 4, 5, 3 }, { 0, 2, 1, 9, 10, 8, 3 }, { 0, 2, 1, 9, 10, 4, 5, 3 } };
        if (channels < 0 || channels > 8)
            return {};
        return container == Container::flac ? flac[channels] : vorbis[channels];
    }

    OpenedAudioFile openWav (const StreamOpener& open, const juce::String& name)
    {
        auto stream = open();
        if (stream == nullptr)
            return refused ("cannot open " + name);
        const auto layout = readWavLayout (*stream);
        const auto refuse = [&layout] (const juce::String& error) { return refused (error, layout.channels); };

        if (! layout.isRiff)
            return refuse ("cannot read " + name + " as a WAV file");

        if (layout.problem.isNotEmpty())
            return refuse ("cannot read " + name + ": " + layout.problem);

        if (! layout.hasFormat)
            return refuse ("cannot read " + name + " as a WAV file: it has no \"fmt \" chunk");

        if (! layout.isInteger() && ! layout.isFloat())
            return refuse ("cannot read " + name + ": its samples are coded as WAV format 0x"
                           + juce::String::toHexString (layout.formatTag == 0xfffe ? (int) layout.subFormat : layout.formatTag)
                                 .paddedLeft ('0', 4)
                           + ", not as integers or floats");

        if (layout.channels < 1)
            return refuse ("cannot read " + name + ": 0 channels");

        if (const auto problem = rateProblem (name, layout.sampleRate); problem.isNotEmpty())
            return refuse (problem);

        const auto bits = layout.bitsPerSample;
        if (layout.isFloat() && bits != 32 && bits != 64)
            return refuse ("cannot read " + name + ": its header says float samples of " + juce::String (bits)
                           + " bits, which no float format has");

        if (layout.isInteger() && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return refuse ("cannot read " + name + ": samples of " + juce::String (bits) + " bits");

        if (layout.bytesPerFrame() > largestFrameBytes)
            return refuse ("cannot read " + name + ": " + juce::String (layout.channels) + " channels of " + juce::String (bits)
                           + " bits are more than a frame the reader takes (" + juce::String (largestFrameBytes) + " bytes)");

        if (layout.chunkPastTheEnd.isNotEmpty())
            return refuse ("cannot read " + name + ": " + layout.chunkPastTheEnd);

        const auto promised = layout.promisedFrames();
        const auto present = layout.framesInFile();

        if (promised == 0)
            return refuse (name + " holds no audio frames");

        if (promised > present)
            return refuse (cutShort (name, promised, present));

        return { std::make_unique<WavDataReader> (stream.release(), layout), {}, layout.channels,
                 speakersOfMask (layout.speakerMask, layout.channels) };
    }

    OpenedAudioFile openAiff (const StreamOpener& open, const juce::String& name)
    {
        auto stream = open();
        if (stream == nullptr)
            return refused ("cannot open " + name);
        const auto layout = readAiffLayout (*stream);
        stream->setPosition (0);
        const auto refuse = [&layout] (const juce::String& error) { return refused (error, std::max (0, layout.channels)); };

        if (! layout.isForm || ! layout.hasCommon)
            return refuse ("cannot read " + name + " as an AIFF file");

        if (layout.problem.isNotEmpty())
            return refuse ("cannot read " + name + ": " + layout.problem);

        if (layout.channels < 1)
            return refuse ("cannot read " + name + ": " + juce::String (layout.channels) + " channels");

        // JUCE's reader reads frames of any other size zero bytes at a time, for ever.
        const bool floats = layout.coding.equalsIgnoreCase ("fl32");
        if ((layout.bitsPerSample != 8 && layout.bitsPerSample != 16 && layout.bitsPerSample != 24 && layout.bitsPerSample != 32)
            || (floats && layout.bitsPerSample != 32))
            return refuse ("cannot read " + name + ": samples of " + juce::String (layout.bitsPerSample) + " bits"
                           + (floats ? " coded as float" : ""));

        if (layout.bytesPerFrame() > largestFrameBytes)
            return refuse ("cannot read " + name + ": " + juce::String (layout.channels) + " channels of "
                           + juce::String (layout.bitsPerSample) + " bits are more than a frame the reader takes ("
                           + juce::String (largestFrameBytes) + " bytes)");

        // JUCE's reader stops at a rate it cannot read, and keeps only the whole hertz of any other.
        if (const auto problem = rateProblem (name, layout.sampleRate); problem.isNotEmpty())
            return refuse (problem);

        if (! layout.hasSound)
            return refuse (name + " holds no audio frames");

        if (layout.dataStart < 0 || layout.dataStart > layout.fileBytes)
            return refuse ("cannot read " + name + ": its sound chunk points outside the file");

        OpenedAudioFile opened { nullptr, {}, layout.channels, {} };
        opened.reader.reset (juce::AiffAudioFormat().createReaderFor (stream.release(), true));
        if (opened.reader == nullptr)
            return refuse ("cannot read " + name + " as an AIFF file");

        // JUCE's reader takes a count past 2^31 as negative.
        const auto promised = opened.reader->lengthInSamples > 0 ? opened.reader->lengthInSamples : layout.promisedFrames;
        if (promised <= 0)
            return refuse (name + " holds no audio frames");

        if (promised > layout.framesInFile())
            return refuse (cutShort (name, promised, layout.framesInFile()));

        return opened;
    }

    /** FLAC and Ogg Vorbis: JUCE's reader, with the length that decoding the whole file finds. */
    OpenedAudioFile openCompressed (Container container, const StreamOpener& open, const juce::String& name)
    {
        const bool flac = container == Container::flac;
        auto stream = open(), checkStream = open();
        if (stream == nullptr || checkStream == nullptr)
            return refused ("cannot open " + name);

        std::unique_ptr<juce::AudioFormatReader> reader;
        if (flac)
            reader.reset (juce::FlacAudioFormat().createReaderFor (stream.release(), true));
        else
            reader = makeVorbisFileReader (std::move (stream));

        if (reader == nullptr)
            return refused ("cannot read " + name + (flac ? " as a FLAC file" : " as an Ogg Vorbis file"));

        const auto channels = (int) reader->numChannels;

        // Before a decoder runs through it.
        if (const auto problem = rateProblem (name, reader->sampleRate); problem.isNotEmpty())
            return refused (problem, channels);

        const auto length = flac ? decodeFlacLength (*checkStream) : decodeVorbisLength (*checkStream);

        if (length.contradiction.isNotEmpty())
            return refused ("cannot read " + name + ": " + length.contradiction, channels);

        if (length.promised > length.decoded && (length.damage.isEmpty() || length.endsAtDamage()))
            return refused (cutShort (name, length.promised, length.decoded), channels);

        if (length.damage.isNotEmpty())
            return refused ("cannot read " + name + ": " + length.damage + " after " + juce::String (length.damagedAt) + " frames",
                            channels);

        if (length.decoded == 0)
            return refused (name + " holds no audio frames", channels);

        // FLAC's stream info gives the stream's length; Ogg Vorbis's last position may end it
        // inside the last block it decodes.
        if (flac && length.promised > 0 && length.promised < length.decoded)
            return refused ("cannot read " + name + ": its header says " + juce::String (length.promised) + " frames, its stream holds "
                                + juce::String (length.decoded),
                            channels);

        reader->lengthInSamples = length.promised > 0 ? length.promised : length.decoded;
        return { std::move (reader), {}, channels, fixedOrder (container, channels) };
    }
} // namespace

OpenedAudioFile openAudioFile (const StreamOpener& open, const juce::String& name)
{
    auto probe = open();
    if (probe == nullptr)
        return refused ("cannot open " + name);

    char head[headerBytesToRecognise] {};
    const auto container = containerOf (head, (size_t) std::max (0, probe->read (head, (int) sizeof (head))));
    probe.reset();

    auto opened = container == Container::wav     ? openWav (open, name)
                : container == Container::aiff    ? openAiff (open, name)
                : container == Container::unknown ? refused ("cannot read " + name + ": not a WAV, AIFF, FLAC or Ogg Vorbis file")
                                                  : openCompressed (container, open, name);

    if (opened.reader != nullptr)
        if (const auto problem = rateProblem (name, opened.reader->sampleRate); problem.isNotEmpty())
            return refused (problem, opened.channels);

    return opened;
}

bool startsAsAudioFile (const char* head, size_t size)
{
    return containerOf (head, size) != Container::unknown;
}

OpenedAudioFile openAudioFile (const juce::File& file, const juce::String& name)
{
    return openAudioFile ([file] { return std::unique_ptr<juce::InputStream> (file.createInputStream()); }, name);
}
} // namespace vellaris::tools
