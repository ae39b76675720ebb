/*
 * Collects per-block audio statistics in atomics that the audio thread writes and the message
 * thread reads. noteBlockStart records the block length, host channel count, offline flag,
 * transport state and input peak. noteBlockEnd turns the time since startTicks into a load
 * relative to the block's real duration, records the output peak, flags non-finite output and
 * counts the block. notePrepare restarts the per-preparation values while totals and problem
 * counters keep counting. Audio-side updates use relaxed ordering, so no value is ordered against
 * another.
 */
#include "AudioStatistics.h"

#include <bit>

namespace tw
{
namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    // Keeps the larger of the stored maximum and value with a plain load-then-store instead of a
    // compare-exchange loop, so the audio thread never retries.
    void raise (std::atomic<float>& maximum, float value) noexcept
    {
        // The message thread may reset the maximum in between; losing one value for one tick is fine.
        if (value > maximum.load (relaxed))
            maximum.store (value, relaxed);
    }

    void increment (std::atomic<int>& counter) noexcept { counter.fetch_add (1, relaxed); }
}

// The tick rate is read once here so noteBlockEnd can turn tick differences into seconds without a
// system call per block.
AudioStatistics::AudioStatistics() noexcept
    : ticksPerSecond ((double) juce::Time::getHighResolutionTicksPerSecond())
{
}

void AudioStatistics::notePrepare (double sampleRate, int blockSize) noexcept
{
    // These stores use the default sequentially consistent ordering, unlike the relaxed audio-side
    // writes.
    preparedSampleRate.store (sampleRate);
    preparedBlockSize.store (blockSize);
    // Zero means no block seen yet; noteBlockStart treats a zero minimum as empty and takes the
    // next block's length.
    minBlockSeen.store (0);
    maxBlockSeen.store (0);
    blocksSincePrepare.store (0);
    worstLoadSincePrepare.store (0.0f);
    loadSumSincePrepare.store (0.0);
}

void AudioStatistics::noteBlockLength (int n) noexcept
{
    // A prepared size of zero disables the check, so blocks before notePrepare never count as
    // oversize; with 512 prepared, a 1024-sample block is counted and 1024 is recorded.
    if (const int prepared = preparedBlockSize.load (relaxed); prepared > 0 && n > prepared)
    {
        increment (oversizeBlocks);
        lastOversizeBlockSize.store (n, relaxed);
    }
}

void AudioStatistics::noteBlockStart (const juce::AudioBuffer<float>& buffer, bool isNonRealtime,
                                      const juce::AudioPlayHead* playHead) noexcept
{
    const int n = buffer.getNumSamples();

    // A rate of zero or less means no usable notePrepare has run, so the block is counted as
    // unprepared.
    if (preparedSampleRate.load (relaxed) <= 0.0)
        increment (unpreparedBlocks);

    noteBlockLength (n);

    // Because zero stands for no block yet, the first block sets the minimum; a zero-sample block
    // leaves it at zero and the next block replaces it.
    if (const int smallest = minBlockSeen.load (relaxed); smallest == 0 || n < smallest)
        minBlockSeen.store (n, relaxed);

    if (n > maxBlockSeen.load (relaxed))
        maxBlockSeen.store (n, relaxed);

    hostBufferChannels.store (buffer.getNumChannels(), relaxed);
    offlineRender.store (isNonRealtime, relaxed);

    // The transport fields change only when the host supplies both a play head and a position;
    // otherwise the last values remain.
    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            const auto signature = position->getTimeSignature();
            transportPlaying.store (position->getIsPlaying(), relaxed);
            // A missing tempo is stored as 0 and a missing time signature as 0/0.
            transportBpm.store (position->getBpm().orFallback (0.0), relaxed);
            timeSigNumerator.store (signature ? signature->numerator : 0, relaxed);
            timeSigDenominator.store (signature ? signature->denominator : 0, relaxed);
        }
    }

    // The input scan's bad-channel result is dropped: only non-finite output is counted.
    int ignoredBadChannel = -1;
    raise (inputPeakSinceTick, scanBlockPeak (buffer, ignoredBadChannel));
}

void AudioStatistics::noteNonFiniteOutput (int channel) noexcept
{
    increment (nonFiniteBlocks);
    firstBadChannel.store (channel, relaxed);
}

void AudioStatistics::noteBlockEnd (const juce::AudioBuffer<float>& buffer, juce::int64 startTicks) noexcept
{
    const int n = buffer.getNumSamples();
    const double rate = preparedSampleRate.load (relaxed);

    // Load is processing time over the block's duration at the prepared rate: 256 samples at 48000
    // Hz last about 5.33 ms, so 2.67 ms of work gives 0.5, and anything above 1.0 counts as an
    // overrun. Empty blocks and an unprepared rate are skipped, avoiding a division by zero.
    if (n > 0 && rate > 0.0)
    {
        const double elapsedSeconds = (double) (nowTicks() - startTicks) / ticksPerSecond;
        const auto load = (float) (elapsedSeconds / ((double) n / rate));

        raise (worstLoadSincePrepare, load);
        raise (worstLoadSinceTick, load);
        // Running sum for an average over blocksSincePrepare; a load-then-store, since only the
        // audio thread adds to it.
        loadSumSincePrepare.store (loadSumSincePrepare.load (relaxed) + load, relaxed);

        if (load > 1.0f)
            increment (overrunBlocks);
    }

    // Starts negative so scanBlockPeak records the first bad channel.
    int badChannel = -1;
    raise (outputPeakSinceTick, scanBlockPeak (buffer, badChannel));

    if (badChannel >= 0)
        noteNonFiniteOutput (badChannel);

    totalBlocks.fetch_add (1, relaxed);
    blocksSincePrepare.fetch_add (1, relaxed);
    // describeAudio measures how long ago the last block finished against this value.
    lastBlockMs.store (juce::Time::getMillisecondCounter(), relaxed);
}

float AudioStatistics::scanBlockPeak (const juce::AudioBuffer<float>& buffer, int& firstBadChannel) noexcept
{
    // Works on the bits of |x|: finite magnitudes and infinity order like integers, NaNs lie above
    // infinity. Sixteen independent lanes let the compiler scan with vector instructions.
    constexpr int lanes = 16;
    // The bit pattern of positive infinity; any masked magnitude above it is a NaN.
    constexpr juce::int32 infinityBits = 0x7f800000;
    const int n = buffer.getNumSamples();
    juce::int32 peakBits = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* samples = buffer.getReadPointer (channel);
        juce::int32 peak[lanes] {}, nonFinite[lanes] {};
        int i = 0;

        const auto scan = [&] (int lane, float sample)
        {
            const auto bits = std::bit_cast<juce::int32> (sample) & 0x7fffffff;
            // A NaN adds 0 to the peak, while an infinity adds its own bits, so the peak can
            // become infinity.
            peak[lane] = std::max (peak[lane], bits > infinityBits ? 0 : bits);
            nonFinite[lane] |= bits >= infinityBits ? 1 : 0;
        };

        // Whole groups of sixteen samples are spread over the lanes; the remaining tail of fewer
        // than sixteen goes to lane 0.
        for (; i + lanes <= n; i += lanes)
            for (int lane = 0; lane < lanes; ++lane)
                scan (lane, samples[i + lane]);

        for (; i < n; ++i)
            scan (0, samples[i]);

        bool anyNonFinite = false;

        for (int lane = 0; lane < lanes; ++lane)
        {
            // peakBits carries over across channels and gives the peak of all channels, whereas
            // anyNonFinite is per channel.
            peakBits = std::max (peakBits, peak[lane]);
            anyNonFinite = anyNonFinite || nonFinite[lane] != 0;
        }

        // Only the first bad channel is kept, and only while the caller's value is still negative.
        if (anyNonFinite && firstBadChannel < 0)
            firstBadChannel = channel;
    }

    // Zero bits convert to 0.0f, so an empty buffer, or one holding only NaNs, peaks at zero.
    return std::bit_cast<float> (peakBits);
}
}
