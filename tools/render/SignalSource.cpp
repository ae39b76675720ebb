/*
 * Builds the sources the renderer reads its input from: generated test signals and audio files. A
 * test signal computes each sample from its absolute position, so consecutive reads continue one
 * unbroken signal. A file source reads from its reader at a running position straight into the
 * destination channels that its channel map names, and copies a mono file's single channel onto
 * every other channel. openInputFile checks a file's width against the input layout before any
 * other failure, maps a multichannel file's speakers onto the layout's channels, and returns the
 * source with the file's sample rate, or an error that is flagged as a usage error when the file
 * does not fit the layout.
 */
#include "SignalSource.h"

#include "common/PathKind.h"
#include "WavChannelOrder.h"
#include "common/AudioFileInput.h"

#include <array>
#include <cmath>

namespace vellaris::render
{
namespace
{
    class TestSignalSource final : public SignalSource
    {
    public:
        // phaseIncrement is radians per sample; for example, 1000 Hz at 48000 Hz gives 2π/48, so
        // the sine repeats every 48 samples.
        TestSignalSource (TestSignal kind, juce::int64 length, double frequency, float peak, double sampleRate)
            : signal (kind), lengthInSamples (length), amplitude (peak),
              phaseIncrement (juce::MathConstants<double>::twoPi * frequency / sampleRate)
        {
        }

        juce::int64 getLengthInSamples() const override { return lengthInSamples; }

        bool read (juce::AudioBuffer<float>& destination, int numSamples) override
        {
            // Clearing first leaves zeros past the signal's end, and for silence and none, which
            // write nothing.
            destination.clear (0, numSamples);

            // The samples left before the end, clamped to [0, numSamples]; for example, length
            // 1000, position 896 and a 512 request give 104, and 0 once the position has passed
            // the length.
            const auto available = static_cast<int> (juce::jlimit<juce::int64> (0, numSamples, lengthInSamples - position));

            for (int channel = 0; channel < destination.getNumChannels(); ++channel)
            {
                auto* out = destination.getWritePointer (channel);

                for (int i = 0; i < available; ++i)
                {
                    const auto index = position + i;

                    switch (signal)
                    {
                        case TestSignal::impulse:
                            // A single sample at the source's first index, on every channel.
                            out[i] = index == 0 ? amplitude : 0.0f;
                            break;
                        case TestSignal::sine:
                            // The phase is taken from the absolute index, not from a running
                            // accumulator, so block sizes and boundaries cannot change the
                            // waveform.
                            out[i] = amplitude * static_cast<float> (std::sin (phaseIncrement * static_cast<double> (index)));
                            break;
                        case TestSignal::noise:
                            // Uniform in [-amplitude, amplitude), with each channel drawing from
                            // its own seeded generator.
                            out[i] = amplitude * (2.0f * noiseFor (channel).nextFloat() - 1.0f);
                            break;
                        case TestSignal::silence:
                        case TestSignal::none:
                            break;
                    }
                }
            }
            // Advances by the whole request rather than by `available`, so the position keeps
            // growing past the end and later reads stay silent.
            position += numSamples;
            return true;
        }

    private:
        TestSignal signal;
        juce::int64 lengthInSamples;
        float amplitude;
        double phaseIncrement;
        juce::int64 position = 0;
        // The same noise on every run, different on each channel.
        std::array<juce::Random, 16> noise = []
        {
            std::array<juce::Random, 16> generators;
            for (size_t c = 0; c < generators.size(); ++c)
                generators[c].setSeed (0x5eed + static_cast<juce::int64> (c));
            return generators;
        }();

        // Channels beyond sixteen wrap round, so channel 16 shares channel 0's generator and the
        // two channels take turns drawing from it.
        juce::Random& noiseFor (int channel) { return noise[static_cast<size_t> (channel) % noise.size()]; }
    };

    class FileSource final : public SignalSource
    {
    public:
        /** `layoutChannelOfFileChannel`: where each of a file's channels goes; empty for a mono file. */
        FileSource (tools::OpenedAudioFile opened, std::vector<int> layoutChannelOfFileChannel, juce::String fileName)
            : reader (std::move (opened.reader)), file (std::move (opened.file)), name (std::move (fileName)),
              channelMap (std::move (layoutChannelOfFileChannel)), pointers (std::max<size_t> (1, channelMap.size()))
        {
        }

        juce::int64 getLengthInSamples() const override { return reader->lengthInSamples; }

        bool read (juce::AudioBuffer<float>& destination, int numSamples) override
        {
            // Past the end the reader fills silence; a mono file plays on every channel.
            if (channelMap.empty())
                pointers[0] = destination.getWritePointer (0);
            else
                for (size_t channel = 0; channel < channelMap.size(); ++channel)
                    pointers[channel] = destination.getWritePointer (channelMap[channel]);

            // The reader writes file channel n into pointers[n], which is the layout channel that
            // the map gives; the position advances even when this read fails.
            const bool read = reader->read (pointers.data(), (int) pointers.size(), position, numSamples);
            position += numSamples;
            // A problem recorded by the input file counts as a failure even when the reader
            // reports success.
            if (! read || file->getReadProblem().isNotEmpty())
                return false;

            // Only the file's own channels are scanned, before the mono copy, so a bad sample in a
            // mono file is counted once, not once per channel.
            for (const auto* samples : pointers)
                countNonFinite (samples, numSamples);
            // This runs only for a mono file, copying channel 0 onto every other channel of the
            // destination.
            for (int channel = 1; channelMap.empty() && channel < destination.getNumChannels(); ++channel)
                destination.copyFrom (channel, 0, destination, 0, 0, numSamples);
            return true;
        }

        juce::String getReadError() const override
        {
            const auto& problem = file->getReadProblem();
            // Uses generic wording when the input file recorded no problem of its own.
            return "cannot read " + name + ": " + (problem.isNotEmpty() ? problem : juce::String ("its reader failed"));
        }

        juce::int64 getNonFiniteSamples() const override { return nonFinite; }

    private:
        std::unique_ptr<juce::AudioFormatReader> reader;
        const std::shared_ptr<tools::InputFile> file;
        const juce::String name;
        const std::vector<int> channelMap;
        std::vector<float*> pointers;
        juce::int64 position = 0;
        juce::int64 nonFinite = 0;

        void countNonFinite (const float* samples, int numSamples)
        {
            // Integer formats cannot hold NaN or infinity, so only floating-point data is scanned.
            if (reader->usesFloatingPointData)
                for (int i = 0; i < numSamples; ++i)
                    nonFinite += std::isfinite (samples[i]) ? 0 : 1;
        }
    };
} // namespace

std::unique_ptr<SignalSource> makeTestSignal (TestSignal signal, double seconds, double frequency, double levelDb,
                                              double sampleRate)
{
    // Rounded to the nearest sample; for example, 1.5 s at 44100 Hz gives 66150.
    const auto length = static_cast<juce::int64> (std::llround (seconds * sampleRate));
    // The level becomes a linear gain, and anything at or below -1000 dB gives 0; for example, -6
    // dB gives about 0.501.
    return std::make_unique<TestSignalSource> (signal, length, frequency, juce::Decibels::decibelsToGain ((float) levelDb, -1000.0f),
                                               sampleRate);
}

OpenedInput openInputFile (std::shared_ptr<tools::InputFile> file, const juce::AudioChannelSet& inputLayout, const juce::String& name)
{
    // A file of the wrong width is the command line's fault, whatever else is wrong with it.
    auto opened = tools::openAudioFile (std::move (file), name);
    // A mono file passes for any layout; any other width must equal the layout's channel count.
    if (opened.channels > 1 && opened.channels != inputLayout.size())
        return { nullptr, 0.0, name + " has " + juce::String (opened.channels) + " channels; the input layout takes a mono file or one of "
                                 + juce::String (inputLayout.size()) + " channels", true };

    if (opened.reader == nullptr)
        return { nullptr, 0.0, opened.error };

    std::vector<int> channelMap;
    // A mono file leaves the map empty, which FileSource takes to mean "play on every channel".
    if (opened.channels > 1)
    {
        auto map = mapFileChannels (opened.speakerBits, inputLayout);
        if (map.error.isNotEmpty())
            return { nullptr, 0.0, map.error, true };
        channelMap = std::move (map.layoutChannelOfFileChannel);
    }

    // The rate is read here because `opened` is moved into the source on the next line.
    const double rate = opened.reader->sampleRate;
    auto note = opened.note;
    return { std::make_unique<FileSource> (std::move (opened), std::move (channelMap), name), rate, {}, false, std::move (note) };
}

OpenedInput openInputFile (const juce::File& file, const juce::AudioChannelSet& inputLayout)
{
    const auto name = "input \"" + file.getFullPathName() + "\"";

    // Missing paths, directories and other non-regular paths are refused before opening, each with
    // its own wording.
    if (const auto kind = tools::kindOf (file); kind != tools::PathKind::regularFile)
        return { nullptr, 0.0, "cannot open " + name + ": " + (kind == tools::PathKind::missing ? "no such file" : "it " + tools::describe (kind)) };

    juce::String error;
    auto input = tools::InputFile::open (file, error);
    if (input == nullptr)
        return { nullptr, 0.0, "cannot open " + name + ": " + error };

    // Delegates so that both overloads share the width and speaker checks.
    return openInputFile (std::move (input), inputLayout, name);
}
} // namespace vellaris::render
