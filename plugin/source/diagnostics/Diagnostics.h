#pragma once

#include "AudioStatistics.h"
#include "LogRing.h"
#include "StatisticsTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

namespace tw
{
struct ProblemReportInput;

/** One plug-in instance's diagnostics: its log (the last lines in memory, every line appended to
    the per-user file shared by all instances of all processes) and the block statistics that the
    audio thread hands over, turned into log lines once a second.

    Threads: log and notePrepare from any thread but the audio thread; noteBlockStart,
    noteNonFiniteOutput and noteBlockEnd (through ScopedBlockTimer) only from the audio thread,
    where they neither allocate nor lock; the timer and the readers on the message thread. */
class Diagnostics : public juce::Timer
{
public:
    /** Logs the opening line; an empty file keeps the log in memory only. */
    explicit Diagnostics (juce::File logFile);

    /** Logs the closing line. */
    ~Diagnostics() override;

    /** "diagnostics.log" in the product data folder; empty when that folder is unknown or the
        process has turned the log file off. */
    static juce::File defaultLogFile();

    /** Keeps the instances made later in this process from writing the log file (on unless
        turned off): for tools that run the processor without being a user's session. */
    static void setLogFileEnabled (bool enabled) noexcept;

    /** Never throws; the file line is dropped when it cannot be written, the memory line is kept.
        When something else than our own log file is at its path, that is said once, in memory. */
    void log (const juce::String& text) noexcept;

    /** The latency is the preparation's own: the processor may pass it on to the host later. */
    void notePrepare (const juce::AudioProcessor& processor, double sampleRate, int blockSize, int latencySamples);
    /** A preparation refused for a sample rate the effect does not play. */
    void notePrepareRefused (double sampleRate);

    void noteBlockStart (const juce::AudioProcessor& processor, const juce::AudioBuffer<float>& buffer) noexcept;
    /** A host block the processor only sees in pieces, if at all; counted like one it sees whole. */
    void noteHostBlockLength (int numSamples) noexcept { statistics.noteBlockLength (numSamples); }
    void noteNonFiniteOutput (int channel) noexcept;
    void noteBlockEnd (const juce::AudioBuffer<float>& buffer, juce::int64 startTicks) noexcept;

    void timerCallback() override;

    const AudioStatistics& getStatistics() const noexcept { return statistics; }
    const LevelHistory& getLevelHistory() const noexcept { return ticker.getLevelHistory(); }
    juce::StringArray copyLogRing() const { return logRing.copyLines(); }
    juce::String describeTempo() const;

    const juce::File& getLogFile() const noexcept { return logFile; }
    int getInstanceSerial() const noexcept { return instanceSerial; }
    juce::int64 getCreatedAtMs() const noexcept { return createdAtMs; }

    /** Milliseconds since 1970 when the editor opened; 0 while no editor is open. */
    juce::int64 getWindowOpenedAtMs() const noexcept { return windowOpenedAtMs.load(); }
    void setWindowOpenedAtMs (juce::int64 ms) noexcept { windowOpenedAtMs.store (ms); }

    /** The problem report of this instance and its processor (ProblemReport.h). Message thread. */
    juce::String buildProblemReport (juce::AudioProcessor& processor, const ProblemReportInput& input) const;

    /** Instances of the plug-in alive in this process. */
    static int getLiveInstanceCount() noexcept;

private:
    const juce::File logFile;
    const int instanceSerial;
    const juce::int64 createdAtMs;
    std::atomic<juce::int64> windowOpenedAtMs { 0 };
    std::atomic<bool> logFileLeftAlone { false };
    LogRing logRing;
    AudioStatistics statistics;
    StatisticsTicker ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Diagnostics)
};

/** Times one processBlock call: made at the block's start, it hands the block's end statistics
    over when it leaves scope, also when processing leaves by an exception. */
class ScopedBlockTimer
{
public:
    ScopedBlockTimer (Diagnostics& d, const juce::AudioBuffer<float>& b) noexcept
        : diagnostics (d), buffer (b), startTicks (AudioStatistics::nowTicks())
    {
    }

    ~ScopedBlockTimer() { diagnostics.noteBlockEnd (buffer, startTicks); }

private:
    Diagnostics& diagnostics;
    const juce::AudioBuffer<float>& buffer;
    const juce::int64 startTicks;

    JUCE_DECLARE_NON_COPYABLE (ScopedBlockTimer)
};
}
