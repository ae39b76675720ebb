/*
 * Renders a processor offline. render pulls the source in chunks of whole blocks and runs the
 * processor in place on one shared buffer. It passes each chunk's output to a TailingOutput, which
 * writes it to the sink and keeps OutputLevels plus the level of its last 50 ms. Without a fixed
 * tail, quiet tail samples are held back; once 2 s of them accumulate, they are dropped and the
 * render stops. The result is a RenderSummary, which formatSummary renders as one line.
 */
#include "Renderer.h"

#include <cmath>

namespace vellaris::render
{
void OutputLevels::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    // Non-finite samples are counted but left out of the peak and RMS, so one NaN cannot poison
    // both figures.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel, start);

        for (int i = 0; i < numSamples; ++i)
        {
            const float sample = samples[i];

            if (! std::isfinite (sample))
            {
                ++nonFiniteSamples;
                continue;
            }

            peak = std::max (peak, std::abs (sample));
            // Squares are summed in double, so hours of float samples lose little precision.
            sumOfSquares += static_cast<double> (sample) * static_cast<double> (sample);
            ++finiteSamples;
        }
    }
}

double OutputLevels::rms() const
{
    // For example, samples 0.5 and -0.5 give sqrt(0.5 / 2) = 0.5. With no finite sample, the RMS
    // is 0, and formatSummary prints that as "-inf".
    return finiteSamples > 0 ? std::sqrt (sumOfSquares / static_cast<double> (finiteSamples)) : 0.0;
}

namespace
{
    /** The output on its way to the sink. In the tail, samples below the end level are held back
        until a louder one follows, so a tail that ends by level ends at its last louder sample. */
    class TailingOutput
    {
    public:
        // holdCapacity must fit the longest run of quiet samples ever held: the hold time plus one
        // chunk, since a chunk is only checked after it has been appended.
        TailingOutput (AudioSink& destination, int channels, int holdCapacity, float endLevel, int endWindowSamples)
            : sink (destination), held (channels, holdCapacity), threshold (endLevel), endWindow (endWindowSamples)
        {
        }

        /** Writes samples of the source's own length, or a fixed tail, as they are. */
        bool writeDirect (const juce::AudioBuffer<float>& audio, int start, int numSamples)
        {
            // Held samples go out first, so quiet samples kept from earlier still precede the new
            // ones in the file.
            return numSamples <= 0 || (flushHeld() && emit (audio, start, numSamples));
        }

        /** Writes tail samples up to the last one at or above the end level and holds the rest. */
        bool writeTail (const juce::AudioBuffer<float>& audio, int start, int numSamples)
        {
            if (numSamples <= 0)
                return true;

            // Scans each channel backwards from the end. Later channels only search above the
            // index found so far, so the scan stops early. Written as a negated "<", the test
            // counts NaN as loud, so a NaN is never silently held or dropped.
            int lastLoud = -1;
            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            {
                const auto* samples = audio.getReadPointer (channel, start);
                for (int i = numSamples; --i > lastLoud;)
                    if (! (std::abs (samples[i]) < threshold))
                    {
                        lastLoud = i;
                        break;
                    }
            }

            // Everything up to and including the last loud sample is written, preceded by anything
            // held.
            if (lastLoud >= 0 && ! (flushHeld() && emit (audio, start, lastLoud + 1)))
                return false;

            // The quiet remainder is appended to the held buffer. If no sample was loud, the whole
            // span (lastLoud = -1) is held.
            const int quiet = numSamples - (lastLoud + 1);
            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
                held.copyFrom (channel, heldLength, audio, channel, start + lastLoud + 1, quiet);
            heldLength += quiet;
            return true;
        }

        int getHeldLength() const noexcept { return heldLength; }
        void dropHeld() noexcept { heldLength = 0; }
        // std::exchange reads the held length and resets it to 0 in one step, so held samples are
        // never written twice.
        bool flushHeld() { return emit (held, 0, std::exchange (heldLength, 0)); }

        juce::int64 getWrittenLength() const noexcept { return written; }
        const OutputLevels& getLevels() const noexcept { return levels; }
        float getLevelAtEnd() const noexcept { return endPeak; }

    private:
        bool emit (const juce::AudioBuffer<float>& audio, int start, int numSamples)
        {
            if (numSamples <= 0)
                return true;

            levels.add (audio, start, numSamples);
            // The end level is the peak of the last up to endWindow samples of this write. It is
            // reset on every write, so it always describes the end of what was last written.
            const int endLength = std::min (numSamples, endWindow);
            endPeak = 0.0f;
            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
                endPeak = std::max (endPeak, audio.getMagnitude (channel, start + numSamples - endLength, endLength));

            written += numSamples;
            // written counts the samples even when the sink fails; render stops on that failure
            // anyway.
            return sink.write (audio, start, numSamples);
        }

        AudioSink& sink;
        juce::AudioBuffer<float> held;
        int heldLength = 0;
        const float threshold;
        const int endWindow;
        OutputLevels levels;
        juce::int64 written = 0;
        float endPeak = 0.0f;
    };

    /** How long the output must stay below the end level before the tail ends: longer than any
        gap the processor's delays can leave in a decay. */
    constexpr double quietHoldSeconds = 2.0;
} // namespace

// Prepares the processor, runs the loop, then releases its resources. The return value tells apart
// read failure, write failure, a tail ended by level and a tail cut at the cap.
RenderSummary render (juce::AudioProcessor& processor, SignalSource& source, const RenderSettings& settings,
                      AudioSink& sink, const std::function<void (const RenderProgress&)>& onProgress)
{
    const int inputs = processor.getTotalNumInputChannels();
    const int outputs = processor.getTotalNumOutputChannels();
    // The buffer must hold whichever is wider, inputs or outputs, because the processor reads and
    // writes the same channels in place.
    const int channels = std::max (inputs, outputs);
    const int blockSize = settings.blockSize;

    // Source and sink work in chunks of whole blocks so that tiny blocks stay cheap.
    const int blocksPerChunk = std::max (1, 65536 / blockSize);
    juce::AudioBuffer<float> chunk (channels, blockSize * blocksPerChunk);
    // Both views share the chunk's channel pointers: the source fills the first inputs channels,
    // and the sink reads the first outputs channels after processing.
    juce::AudioBuffer<float> inputChannels (chunk.getArrayOfWritePointers(), inputs, chunk.getNumSamples());
    juce::AudioBuffer<float> outputChannels (chunk.getArrayOfWritePointers(), outputs, chunk.getNumSamples());
    juce::MidiBuffer midi;

    // The rate and block size are set before prepareToPlay, so the processor prepares with them;
    // latency is read only after preparing.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (settings.sampleRate, blockSize);
    processor.prepareToPlay (settings.sampleRate, blockSize);

    RenderSummary summary;
    summary.latencySamples = processor.getLatencySamples();

    // Output positions count from the first sample written; with latency compensation the
    // processor's first `skip` samples are dropped and it renders that much longer.
    const juce::int64 skip = settings.compensateLatency ? summary.latencySamples : 0;
    const juce::int64 sourceLength = source.getLengthInSamples();
    // Without --tail, the cap is the longest the tail may run; the level check usually ends the
    // loop sooner.
    const juce::int64 outputLength = sourceLength + settings.tailSamples.value_or (settings.tailCapSamples);
    const int holdSamples = (int) std::ceil (quietHoldSeconds * settings.sampleRate);

    // With a fixed tail, nothing is ever held, so no hold buffer is allocated. At 48000 Hz the
    // hold is 96000 samples, plus a chunk.
    TailingOutput output (sink, outputs, settings.tailSamples ? 0 : holdSamples + chunk.getNumSamples(),
                          juce::Decibels::decibelsToGain ((float) tailEndDb),
                          std::max (1, (int) std::lround (0.05 * settings.sampleRate)));

    juce::int64 processingTicks = 0;
    bool endedByLevel = false;

    for (juce::int64 processed = 0; processed < skip + outputLength && ! summary.writeFailed && ! endedByLevel;)
    {
        // Only the last chunk is shorter, ending exactly at skip + outputLength.
        const auto chunkLength = static_cast<int> (std::min<juce::int64> (chunk.getNumSamples(), skip + outputLength - processed));
        if (! source.read (inputChannels, chunkLength))
        {
            summary.readFailed = true;
            break;
        }
        // Output channels beyond the inputs still hold the previous chunk's output; clearing them
        // gives the processor silence there.
        for (int channel = inputs; channel < channels; ++channel)
            chunk.clear (channel, 0, chunkLength);

        for (int offset = 0; offset < chunkLength; offset += blockSize)
        {
            const int length = std::min (blockSize, chunkLength - offset);
            // Each block is a view into the chunk at its offset, so processing writes straight
            // into the chunk.
            juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), channels, offset, length);

            const auto start = juce::Time::getHighResolutionTicks();
            processor.processBlock (block, midi);
            processingTicks += juce::Time::getHighResolutionTicks() - start;
            midi.clear();
        }

        // This chunk's part of the output: [first, chunkLength), starting at output position `at`.
        const int first = (int) juce::jlimit<juce::int64> (0, chunkLength, skip - processed);
        const juce::int64 at = processed + first - skip;
        processed += chunkLength;

        // A fixed tail is all written directly. Otherwise only samples before the source's end are
        // direct; the rest go through writeTail's hold.
        const int direct = settings.tailSamples ? chunkLength - first
                                                : (int) juce::jlimit<juce::int64> (0, chunkLength - first, sourceLength - at);
        summary.writeFailed = ! output.writeDirect (outputChannels, first, direct)
                           || ! output.writeTail (outputChannels, first + direct, chunkLength - first - direct);

        // Once 2 s of output sit below the end level, the tail is over, and the loop ends after
        // this chunk.
        endedByLevel = ! settings.tailSamples && output.getHeldLength() >= holdSamples;

        if (onProgress)
            onProgress ({ sourceLength, std::max<juce::int64> (0, processed - skip),
                          juce::Time::highResolutionTicksToSeconds (processingTicks) });
    }

    // The held quiet samples are dropped, so the file ends at its last sample at or above -90
    // dBFS. Otherwise, after a complete render, they are written out.
    if (endedByLevel)
        output.dropHeld();
    else if (! summary.writeFailed && ! summary.readFailed)
        summary.writeFailed = ! output.flushHeld();

    processor.releaseResources();

    summary.levels = output.getLevels();
    summary.lengthInSamples = output.getWrittenLength();
    // The tail length is whatever was written beyond the source, and is 0 if the render stopped
    // early.
    summary.tailSamples = std::max<juce::int64> (0, summary.lengthInSamples - sourceLength);
    summary.levelAtEnd = output.getLevelAtEnd();
    // Reported as capped only when the cap ended the loop while the last 50 ms still reached the
    // end level.
    summary.tailCapped = ! settings.tailSamples && ! endedByLevel && ! summary.writeFailed && ! summary.readFailed
                      && summary.levelAtEnd >= juce::Decibels::decibelsToGain ((float) tailEndDb);

    const double audioSeconds = static_cast<double> (summary.lengthInSamples) / settings.sampleRate;
    const double processingSeconds = juce::Time::highResolutionTicksToSeconds (processingTicks);
    // The floor avoids a division by zero when processing took no measurable time.
    summary.realtimeFactor = audioSeconds / std::max (processingSeconds, 1.0e-9);
    return summary;
}

juce::String formatSummary (const RenderSummary& summary)
{
    auto dbfs = [] (double gain)
    {
        // For example, a peak of 0.5 prints -6.02; a level of exactly 0 prints "-inf".
        return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 2) : juce::String ("-inf");
    };

    return "peak " + dbfs (summary.levels.peak) + " dBFS, RMS " + dbfs (summary.levels.rms())
         + " dBFS, non-finite " + juce::String (summary.levels.nonFiniteSamples)
         + ", latency " + juce::String (summary.latencySamples) + " samples, realtime "
         + juce::String (summary.realtimeFactor, 1) + "x";
}
} // namespace vellaris::render
