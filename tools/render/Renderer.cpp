#include "Renderer.h"

#include <cmath>

namespace vellaris::render
{
void OutputLevels::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            const float sample = samples[i];

            if (! std::isfinite (sample))
            {
                ++nonFiniteSamples;
                continue;
            }

            peak = std::max (peak, std::abs (sample));
            sumOfSquares += static_cast<double> (sample) * static_cast<double> (sample);
            ++finiteSamples;
        }
    }
}

double OutputLevels::rms() const
{
    return finiteSamples > 0 ? std::sqrt (sumOfSquares / static_cast<double> (finiteSamples)) : 0.0;
}

RenderSummary render (juce::AudioProcessor& processor, SignalSource& source, const RenderSettings& settings,
                      juce::AudioFormatWriter& writer)
{
    const int inputs = processor.getTotalNumInputChannels();
    const int outputs = processor.getTotalNumOutputChannels();
    const int channels = std::max (inputs, outputs);
    const int blockSize = settings.blockSize;

    // Source and writer work in chunks of whole blocks so that tiny blocks stay cheap.
    const int blocksPerChunk = std::max (1, 65536 / blockSize);
    juce::AudioBuffer<float> chunk (channels, blockSize * blocksPerChunk);
    juce::AudioBuffer<float> inputChannels (chunk.getArrayOfWritePointers(), inputs, chunk.getNumSamples());
    juce::AudioBuffer<float> outputChannels (chunk.getArrayOfWritePointers(), outputs, chunk.getNumSamples());
    juce::MidiBuffer midi;

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (settings.sampleRate, blockSize);
    processor.prepareToPlay (settings.sampleRate, blockSize);

    RenderSummary summary;
    summary.latencySamples = processor.getLatencySamples();
    summary.lengthInSamples = source.getLengthInSamples() + settings.tailSamples;

    juce::int64 processingTicks = 0;

    for (juce::int64 done = 0; done < summary.lengthInSamples;)
    {
        const auto chunkLength = static_cast<int> (std::min<juce::int64> (chunk.getNumSamples(), summary.lengthInSamples - done));
        source.read (inputChannels, chunkLength);
        for (int channel = inputs; channel < channels; ++channel)
            chunk.clear (channel, 0, chunkLength);

        for (int offset = 0; offset < chunkLength; offset += blockSize)
        {
            const int length = std::min (blockSize, chunkLength - offset);
            juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), channels, offset, length);

            const auto start = juce::Time::getHighResolutionTicks();
            processor.processBlock (block, midi);
            processingTicks += juce::Time::getHighResolutionTicks() - start;
            midi.clear();
        }

        summary.levels.add (outputChannels, chunkLength);
        done += chunkLength;

        if (! writer.writeFromAudioSampleBuffer (outputChannels, 0, chunkLength))
        {
            summary.writeFailed = true;
            break;
        }
    }

    processor.releaseResources();

    const double audioSeconds = static_cast<double> (summary.lengthInSamples) / settings.sampleRate;
    const double processingSeconds = juce::Time::highResolutionTicksToSeconds (processingTicks);
    summary.realtimeFactor = audioSeconds / std::max (processingSeconds, 1.0e-9);
    return summary;
}

juce::String formatSummary (const RenderSummary& summary)
{
    auto dbfs = [] (double gain)
    {
        return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 2) : juce::String ("-inf");
    };

    return "peak " + dbfs (summary.levels.peak) + " dBFS, RMS " + dbfs (summary.levels.rms())
         + " dBFS, non-finite " + juce::String (summary.levels.nonFiniteSamples)
         + ", latency " + juce::String (summary.latencySamples) + " samples, realtime "
         + juce::String (summary.realtimeFactor, 1) + "x";
}
} // namespace vellaris::render
