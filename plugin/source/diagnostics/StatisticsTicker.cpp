/*
 * Turns the audio thread's atomic statistics into log texts once a tick. Each check compares a
 * counter or flag with the copy kept from the previous tick and adds an event only on a change.
 * takeLevels runs first: it resets the per-tick maxima and supplies the worst load for the overrun
 * message. The level ring keeps the last ten ticks.
 */
#include "StatisticsTicker.h"

namespace tw
{
juce::String describeTempo (const AudioStatistics& statistics)
{
    const double bpm = statistics.transportBpm.load();

    // Zero or a negative value means no tempo is known, so "transport started" gets no suffix.
    if (bpm <= 0.0)
        return {};

    return ", " + juce::String (bpm, 2) + " bpm, " + juce::String (statistics.timeSigNumerator.load())
         + "/" + juce::String (statistics.timeSigDenominator.load());
}

juce::StringArray StatisticsTicker::tick (AudioStatistics& statistics)
{
    juce::StringArray events;
    const float worstLoad = takeLevels (statistics);

    checkRunning (statistics, events);
    checkHostState (statistics, events);
    checkProblems (statistics, events, worstLoad);
    return events;
}

float StatisticsTicker::takeLevels (AudioStatistics& statistics)
{
    // exchange reads and zeroes each maximum in one step, so the audio thread's next block starts
    // a fresh maximum for the next tick.
    const float worstLoad = statistics.worstLoadSinceTick.exchange (0.0f);
    const float inputPeak = statistics.inputPeakSinceTick.exchange (0.0f);
    const float outputPeak = statistics.outputPeakSinceTick.exchange (0.0f);

    levelHistory.entries[(size_t) levelHistory.writeIndex] = { worstLoad, inputPeak, outputPeak };
    // Wraps at the array size: after entry 9 the index returns to 0, which is the oldest entry.
    levelHistory.writeIndex = (levelHistory.writeIndex + 1) % (int) levelHistory.entries.size();
    return worstLoad;
}

void StatisticsTicker::checkRunning (const AudioStatistics& statistics, juce::StringArray& events)
{
    const auto total = statistics.totalBlocks.load();
    const bool running = total != lastTotalBlocks;

    // Stopping needs two idle ticks in a row. The first increments ticksWithoutBlocks to 1 and the
    // second to 2, which passes "> 1" and logs the stop.
    if (running != audioRunningLogged)
    {
        if (running)
        {
            events.add ("audio running");
            audioRunningLogged = true;
        }
        else if (++ticksWithoutBlocks > 1)
        {
            events.add ("audio stopped (no blocks for 2 s)");
            audioRunningLogged = false;
        }
    }

    if (running)
        ticksWithoutBlocks = 0;

    lastTotalBlocks = total;
}

void StatisticsTicker::checkHostState (const AudioStatistics& statistics, juce::StringArray& events)
{
    if (const bool playing = statistics.transportPlaying.load(); playing != lastTransportPlaying)
    {
        events.add (playing ? "transport started" + describeTempo (statistics) : juce::String ("transport stopped"));
        lastTransportPlaying = playing;
    }

    if (const bool offline = statistics.offlineRender.load(); offline != lastOfflineRender)
    {
        events.add (offline ? "offline render started" : "offline render ended");
        lastOfflineRender = offline;
    }

    // A count of 0 is ignored, so the last positive channel count stays in place.
    if (const int channels = statistics.hostBufferChannels.load(); channels != lastHostBufferChannels && channels > 0)
    {
        events.add ("host buffer now " + juce::String (channels) + " channels");
        lastHostBufferChannels = channels;
    }
}

void StatisticsTicker::checkProblems (const AudioStatistics& statistics, juce::StringArray& events, float worstLoad)
{
    if (const int overruns = statistics.overrunBlocks.load(); overruns != lastOverrunBlocks)
    {
        // Reports the growth since the last tick: a counter of 7 after 4 gives "3 block(s)". A
        // worst load of 1.23 prints as "123.0 %".
        events.add (juce::String (overruns - lastOverrunBlocks) + " block(s) took longer than real time (worst "
                    + juce::String (worstLoad * 100.0, 1) + " % of the block's time)");
        lastOverrunBlocks = overruns;
    }

    if (const int nonFinite = statistics.nonFiniteBlocks.load(); nonFinite != lastNonFiniteBlocks)
    {
        events.add (juce::String (nonFinite - lastNonFiniteBlocks) + " block(s) of NaN / Inf output (channel "
                    + juce::String (statistics.firstBadChannel.load()) + ")");
        lastNonFiniteBlocks = nonFinite;
    }

    if (const int unprepared = statistics.unpreparedBlocks.load(); unprepared != lastUnpreparedBlocks)
    {
        events.add (juce::String (unprepared - lastUnpreparedBlocks) + " block(s) before prepareToPlay");
        lastUnpreparedBlocks = unprepared;
    }

    // Reported once until rearmOversizeReport clears the flag, and only after at least one block
    // since the last prepare.
    if (! oversizeReported.load() && statistics.oversizeBlocks.load() > 0 && statistics.blocksSincePrepare.load() > 0)
    {
        events.add ("host sent a block of " + juce::String (statistics.lastOversizeBlockSize.load())
                    + " samples; prepared for " + juce::String (statistics.preparedBlockSize.load()));
        oversizeReported.store (true);
    }
}
}
