#include "AudioStatistics.h"

#include <bit>

namespace tw
{
namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    void raise (std::atomic<float>& maximum, float value) noexcept
    {
        // The message thread may reset the maximum in between; losing one value for one tick is fine.
        if (value > maximum.load (relaxed))
            maximum.store (value, relaxed);
    }

    void increment (std::atomic<int>& counter) noexcept { counter.fetch_add (1, relaxed); }

    constexpr juce::uint32 infinityBits = 0x7f800000u;
}

AudioStatistics::AudioStatistics() noexcept
    : ticksPerSecond ((double) juce::Time::getHighResolutionTicksPerSecond())
{
}

void AudioStatistics::notePrepare (double sampleRate, int blockSize) noexcept
{
    preparedSampleRate.store (sampleRate);
    preparedBlockSize.store (blockSize);
    minBlockSeen.store (0);
    maxBlockSeen.store (0);
    blocksSincePrepare.store (0);
    worstLoadSincePrepare.store (0.0f);
    loadSumSincePrepare.store (0.0);
}

void AudioStatistics::noteBlockStart (const juce::AudioBuffer<float>& buffer, bool isNonRealtime,
                                      const juce::AudioPlayHead* playHead) noexcept
{
    const int n = buffer.getNumSamples();

    if (preparedSampleRate.load (relaxed) <= 0.0)
        increment (unpreparedBlocks);

    if (const int prepared = preparedBlockSize.load (relaxed); prepared > 0 && n > prepared)
    {
        increment (oversizeBlocks);
        lastOversizeBlockSize.store (n, relaxed);
    }

    if (const int smallest = minBlockSeen.load (relaxed); smallest == 0 || n < smallest)
        minBlockSeen.store (n, relaxed);

    if (n > maxBlockSeen.load (relaxed))
        maxBlockSeen.store (n, relaxed);

    hostBufferChannels.store (buffer.getNumChannels(), relaxed);
    offlineRender.store (isNonRealtime, relaxed);

    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            const auto signature = position->getTimeSignature();
            transportPlaying.store (position->getIsPlaying(), relaxed);
            transportBpm.store (position->getBpm().orFallback (0.0), relaxed);
            timeSigNumerator.store (signature ? signature->numerator : 0, relaxed);
            timeSigDenominator.store (signature ? signature->denominator : 0, relaxed);
        }
    }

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

    if (n > 0 && rate > 0.0)
    {
        const double elapsedSeconds = (double) (nowTicks() - startTicks) / ticksPerSecond;
        const auto load = (float) (elapsedSeconds / ((double) n / rate));

        raise (worstLoadSincePrepare, load);
        raise (worstLoadSinceTick, load);
        loadSumSincePrepare.store (loadSumSincePrepare.load (relaxed) + load, relaxed);

        if (load > 1.0f)
            increment (overrunBlocks);
    }

    int badChannel = -1;
    raise (outputPeakSinceTick, scanBlockPeak (buffer, badChannel));

    if (badChannel >= 0)
        noteNonFiniteOutput (badChannel);

    totalBlocks.fetch_add (1, relaxed);
    blocksSincePrepare.fetch_add (1, relaxed);
    lastBlockMs.store (juce::Time::getMillisecondCounter(), relaxed);
}

float AudioStatistics::scanBlockPeak (const juce::AudioBuffer<float>& buffer, int& firstBadChannel) noexcept
{
    // Works on the bits of |x|: finite magnitudes and infinity order like unsigned integers,
    // NaNs lie above infinity; this stays exact under any floating-point compiler settings.
    juce::uint32 peakBits = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* samples = buffer.getReadPointer (channel);
        juce::uint32 channelPeak = 0;
        bool nonFinite = false;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto bits = std::bit_cast<juce::uint32> (samples[i]) & 0x7fffffffu;
            nonFinite |= bits >= infinityBits;
            channelPeak = std::max (channelPeak, bits > infinityBits ? 0u : bits);
        }

        peakBits = std::max (peakBits, channelPeak);

        if (nonFinite && firstBadChannel < 0)
            firstBadChannel = channel;
    }

    return std::bit_cast<float> (peakBits);
}
}
