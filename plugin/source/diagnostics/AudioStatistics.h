#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tw
{
/** Block statistics written by the audio thread and read on the message thread. Every value is a
    lock-free atomic; the audio-side operations neither allocate nor lock. */
struct AudioStatistics
{
    AudioStatistics() noexcept;

    // Written by prepare (host thread).
    std::atomic<double> preparedSampleRate { 0.0 };
    std::atomic<int> preparedBlockSize { 0 };

    // Written by the audio thread.
    std::atomic<int> minBlockSeen { 0 }, maxBlockSeen { 0 };
    std::atomic<int> hostBufferChannels { 0 };
    std::atomic<juce::int64> totalBlocks { 0 }, blocksSincePrepare { 0 };
    std::atomic<float> worstLoadSincePrepare { 0.0f }, worstLoadSinceTick { 0.0f };
    std::atomic<double> loadSumSincePrepare { 0.0 };
    std::atomic<float> inputPeakSinceTick { 0.0f }, outputPeakSinceTick { 0.0f };
    std::atomic<int> overrunBlocks { 0 }, nonFiniteBlocks { 0 }, unpreparedBlocks { 0 };
    std::atomic<int> oversizeBlocks { 0 }, lastOversizeBlockSize { 0 };
    std::atomic<int> firstBadChannel { -1 };
    std::atomic<bool> transportPlaying { false }, offlineRender { false };
    std::atomic<double> transportBpm { 0.0 };
    std::atomic<int> timeSigNumerator { 0 }, timeSigDenominator { 0 };
    std::atomic<juce::uint32> lastBlockMs { 0 };

    /** Starts a new preparation: the per-preparation values restart, the counters keep counting. */
    void notePrepare (double sampleRate, int blockSize) noexcept;

    void noteBlockStart (const juce::AudioBuffer<float>& buffer, bool isNonRealtime,
                         const juce::AudioPlayHead* playHead) noexcept;
    /** Counts a host block longer than prepared; noteBlockStart does it for the blocks it sees. */
    void noteBlockLength (int numSamples) noexcept;
    void noteNonFiniteOutput (int channel) noexcept;
    void noteBlockEnd (const juce::AudioBuffer<float>& buffer, juce::int64 startTicks) noexcept;

    /** The largest |sample| of the buffer (NaN never raises it, an infinity does). Sets
        firstBadChannel to the first channel holding a NaN or an infinity while it is negative. */
    static float scanBlockPeak (const juce::AudioBuffer<float>& buffer, int& firstBadChannel) noexcept;

    static juce::int64 nowTicks() noexcept { return juce::Time::getHighResolutionTicks(); }

private:
    const double ticksPerSecond;
};

static_assert (std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free
               && std::atomic<juce::int64>::is_always_lock_free && std::atomic<int>::is_always_lock_free
               && std::atomic<bool>::is_always_lock_free && std::atomic<juce::uint32>::is_always_lock_free,
               "the audio thread must never wait on a lock hidden in an atomic");
}
