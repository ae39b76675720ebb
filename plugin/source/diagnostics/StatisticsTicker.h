#pragma once

#include "AudioStatistics.h"

#include <array>

namespace tw
{
/** One second of levels: the worst block load and the input and output peaks of one tick. */
struct LevelEntry
{
    float worstLoad = 0.0f, inputPeak = 0.0f, outputPeak = 0.0f;
};

/** The last ten ticks' levels; the next tick overwrites entries[writeIndex], the oldest. */
struct LevelHistory
{
    std::array<LevelEntry, 10> entries {};
    int writeIndex = 0;
};

/** ", 120.00 bpm, 4/4", or empty when no tempo is known. */
juce::String describeTempo (const AudioStatistics& statistics);

/** Turns the changes of the audio statistics since the last tick into log texts; called once a
    second on the message thread. */
class StatisticsTicker
{
public:
    juce::StringArray tick (AudioStatistics& statistics);

    /** After a new preparation the oversize block is reported once more. Any thread. */
    void rearmOversizeReport() noexcept { oversizeReported.store (false); }

    const LevelHistory& getLevelHistory() const noexcept { return levelHistory; }

private:
    float takeLevels (AudioStatistics& statistics);
    void checkRunning (const AudioStatistics& statistics, juce::StringArray& events);
    void checkHostState (const AudioStatistics& statistics, juce::StringArray& events);
    void checkProblems (const AudioStatistics& statistics, juce::StringArray& events, float worstLoad);

    LevelHistory levelHistory;

    juce::int64 lastTotalBlocks = 0;
    bool audioRunningLogged = false;
    int ticksWithoutBlocks = 0;
    bool lastTransportPlaying = false;
    bool lastOfflineRender = false;
    int lastHostBufferChannels = 0;
    int lastOverrunBlocks = 0;
    int lastNonFiniteBlocks = 0;
    int lastUnpreparedBlocks = 0;
    std::atomic<bool> oversizeReported { false };
};
}
