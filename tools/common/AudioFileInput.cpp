#include "AudioFileInput.h"

#include "WavLayout.h"

#include <cstring>
#include <vector>

namespace vellaris::tools
{
namespace
{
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

    bool startsAsWav (juce::InputStream& stream)
    {
        char tag[4] {};
        const bool wav = stream.read (tag, 4) == 4 && (std::memcmp (tag, "RIFF", 4) == 0 || std::memcmp (tag, "RF64", 4) == 0);
        stream.setPosition (0);
        return wav;
    }

    OpenedAudioFile openOtherFormat (std::unique_ptr<juce::InputStream> stream, const juce::String& name)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

        if (reader == nullptr)
            return { nullptr, "cannot read " + name + ": not a WAV, AIFF, FLAC or Ogg Vorbis file" };

        const auto channels = (int) reader->numChannels;
        if (reader->lengthInSamples <= 0)
            return { nullptr, name + " holds no audio frames", channels };

        return { std::move (reader), {}, channels };
    }

    OpenedAudioFile openWav (std::unique_ptr<juce::InputStream> stream, const juce::String& name)
    {
        const auto layout = readWavLayout (*stream);
        stream->setPosition (0);
        const auto refuse = [&layout] (const juce::String& error) { return OpenedAudioFile { nullptr, error, layout.channels }; };

        if (! layout.isRiff || ! layout.hasFormat)
            return refuse ("cannot read " + name + " as a WAV file");

        const bool float64 = layout.isFloat && layout.bitsPerSample == 64;
        if (! float64 && layout.bitsPerSample != 8 && layout.bitsPerSample != 16 && layout.bitsPerSample != 24
            && layout.bitsPerSample != 32)
            return refuse ("cannot read " + name + ": samples of " + juce::String (layout.bitsPerSample) + " bits");

        // JUCE's reader believes the header and plays silence for whatever the file lacks; and with
        // the data chunk before the format chunk, a valid order, it finds no frames at all.
        const auto promised = layout.promisedFrames();
        const auto present = layout.framesInFile();

        if (promised == 0)
            return refuse (name + " holds no audio frames");

        if (promised > present)
            return refuse (name + " is cut short: its header promises " + juce::String (promised) + " frames, the file holds "
                                  + juce::String (present));

        if (float64)
        {
            if (layout.sampleRate <= 0.0)
                return refuse ("cannot read " + name + " as a WAV file");
            return { std::make_unique<Float64WavReader> (stream.release(), layout), {}, layout.channels };
        }

        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
        if (reader == nullptr)
            return refuse ("cannot read " + name + " as a WAV file");

        if (reader->lengthInSamples == 0 || layout.lengthUnknown)
            reader->lengthInSamples = promised;

        if (reader->lengthInSamples != promised)
            return refuse ("cannot read " + name + ": its chunks contradict each other");

        return { std::move (reader), {}, layout.channels };
    }
} // namespace

OpenedAudioFile openAudioFile (const juce::File& file, const juce::String& name)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return { nullptr, "cannot open " + name };

    return startsAsWav (*stream) ? openWav (std::move (stream), name) : openOtherFormat (std::move (stream), name);
}
} // namespace vellaris::tools
