#include "AudioFileInput.h"

#include "AiffLayout.h"
#include "DecodedLength.h"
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

    /** 64-bit float WAV samples, which JUCE's WAV reader does not take, read from the data chunk. */
    class Float64WavReader final : public juce::AudioFormatReader
    {
    public:
        Float64WavReader (juce::InputStream* stream, const WavLayout& wav) : AudioFormatReader (stream, "WAV"), dataStart (wav.dataStart)
        {
            sampleRate = wav.sampleRate;
            bitsPerSample = 64;
            lengthInSamples = wav.promisedFrames();
            numChannels = (unsigned int) wav.channels;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                          int numSamples) override
        {
            const auto frameBytes = (size_t) numChannels * sizeof (double);
            frame.resize (numChannels);
            input->setPosition (dataStart + startSampleInFile * (juce::int64) frameBytes);

            for (int i = 0; i < numSamples; ++i)
            {
                if (input->read (frame.data(), (int) frameBytes) != (int) frameBytes)
                    std::fill (frame.begin(), frame.end(), 0.0);

                for (int channel = 0; channel < numDestChannels && channel < (int) numChannels; ++channel)
                    if (auto* destination = destChannels[channel])
                    {
                        // usesFloatingPointData: the destination holds floats.
                        const auto sample = (float) juce::ByteOrder::swapIfBigEndian (frame[(size_t) channel]);
                        std::memcpy (destination + startOffsetInDestBuffer + i, &sample, sizeof (float));
                    }
            }
            return true;
        }

    private:
        const juce::int64 dataStart;
        std::vector<double> frame;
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
        stream->setPosition (0);
        const auto refuse = [&layout] (const juce::String& error) { return refused (error, layout.channels); };

        if (! layout.isRiff || ! layout.hasFormat)
            return refuse ("cannot read " + name + " as a WAV file");

        if (layout.channels < 1)
            return refuse ("cannot read " + name + ": 0 channels");

        if (const auto problem = rateProblem (name, layout.sampleRate); problem.isNotEmpty())
            return refuse (problem);

        const bool float64 = layout.isFloat && layout.bitsPerSample == 64;
        if (! float64 && layout.bitsPerSample != 8 && layout.bitsPerSample != 16 && layout.bitsPerSample != 24
            && layout.bitsPerSample != 32)
            return refuse ("cannot read " + name + ": samples of " + juce::String (layout.bitsPerSample) + " bits");

        if (layout.bytesPerFrame() > largestFrameBytes)
            return refuse ("cannot read " + name + ": " + juce::String (layout.channels) + " channels of "
                           + juce::String (layout.bitsPerSample) + " bits are more than a frame the reader takes ("
                           + juce::String (largestFrameBytes) + " bytes)");

        if (layout.chunkPastTheEnd.isNotEmpty())
            return refuse ("cannot read " + name + ": its " + layout.chunkPastTheEnd + " chunk runs past the end of the file");

        // JUCE's reader believes the header and plays silence for whatever the file lacks; and with
        // the data chunk before the format chunk, a valid order, it finds no frames at all.
        const auto promised = layout.promisedFrames();
        const auto present = layout.framesInFile();

        if (promised == 0)
            return refuse (name + " holds no audio frames");

        if (promised > present)
            return refuse (cutShort (name, promised, present));

        OpenedAudioFile opened { nullptr, {}, layout.channels, speakersOfMask (layout.speakerMask, layout.channels) };

        if (float64)
        {
            opened.reader = std::make_unique<Float64WavReader> (stream.release(), layout);
            return opened;
        }

        opened.reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
        if (opened.reader == nullptr)
            return refuse ("cannot read " + name + " as a WAV file");

        if (opened.reader->lengthInSamples == 0 || layout.lengthUnknown)
            opened.reader->lengthInSamples = promised;

        if (opened.reader->lengthInSamples != promised)
            return refuse ("cannot read " + name + ": its chunks contradict each other");

        return opened;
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

        if (layout.problem.isNotEmpty())
            return refuse ("cannot read " + name + ": " + layout.problem);

        if (! layout.hasSound)
            return refuse (name + " holds no audio frames");

        if (layout.dataStart < 0 || layout.dataStart > layout.fileBytes)
            return refuse ("cannot read " + name + ": its sound chunk points outside the file");

        OpenedAudioFile opened { nullptr, {}, layout.channels, {} };
        opened.reader.reset (juce::AiffAudioFormat().createReaderFor (stream.release(), true));
        if (opened.reader == nullptr)
            return refuse ("cannot read " + name + " as an AIFF file");

        const auto promised = opened.reader->lengthInSamples;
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
            reader.reset (juce::OggVorbisAudioFormat().createReaderFor (stream.release(), true));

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
