/*
 * Ties one plug-in instance's diagnostics together: a log kept in an in-memory ring and appended
 * to a log file, audio statistics fed from the audio thread, and a one-second timer that turns the
 * ticker's findings into log lines. Construction numbers the instance, trims the log file once per
 * process and logs the opening. Destruction stops the timer before logging the closing line.
 * Process-wide atomics count the live instances and let defaultLogFile switch the file log off.
 */
#include "Diagnostics.h"

#include "LogFileTrim.h"
#include "LogFileWriter.h"
#include "LogLineFormat.h"
#include "ProblemReport.h"
#include "ProductDataFolder.h"
#include "SetupTexts.h"

namespace tw
{
namespace
{
    // Serials start at 1 and are never reused within a process, so lines from different instances
    // stay apart.
    std::atomic<int> instanceCounter { 0 };
    std::atomic<int> liveInstanceCount { 0 };
    std::atomic<bool> logFileEnabled { true };
}

Diagnostics::Diagnostics (juce::File file)
    : logFile (std::move (file)),
      instanceSerial (++instanceCounter),
      createdAtMs (juce::Time::currentTimeMillis())
{
    ++liveInstanceCount;
    trimLogFileOncePerProcess (logFile);
    log ("opened (" + versionText() + " in " + hostDescription() + ")");
    startTimer (1000);
}

Diagnostics::~Diagnostics()
{
    // The timer stops first so timerCallback cannot log while the object is being destroyed.
    stopTimer();
    log ("closed (open " + formatDuration (juce::Time::currentTimeMillis() - createdAtMs) + ")");
    --liveInstanceCount;
}

void Diagnostics::setLogFileEnabled (bool enabled) noexcept
{
    logFileEnabled = enabled;
}

juce::File Diagnostics::defaultLogFile()
{
    // An empty File is returned when logging is disabled, and also when no product data folder is
    // available.
    if (! logFileEnabled)
        return {};

    const auto folder = productDataFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("diagnostics.log");
}

int Diagnostics::getLiveInstanceCount() noexcept
{
    return liveInstanceCount.load();
}

void Diagnostics::log (const juce::String& text) noexcept
{
    try
    {
        const auto now = juce::Time::currentTimeMillis();
        // The ring receives every line, even when the file write is refused.
        logRing.add (formatRingLine (now, text));

        // exchange returns the earlier flag, so the warning is added only on the first refused
        // write.
        if (appendLogLine (logFile, formatFileLine (now, sessionId(), instanceSerial, text)) == LogLineWrite::leftAlone
            && ! logFileLeftAlone.exchange (true))
            logRing.add (formatRingLine (now, "log file NOT written: \"" + logFile.getFullPathName()
                                                  + "\" is not a regular file of ours; lines are kept in memory only"));
    }
    catch (...)
    {
    }
}

void Diagnostics::notePrepare (const juce::AudioProcessor& processor, double sampleRate, int blockSize,
                               int latencySamples)
{
    statistics.notePrepare (sampleRate, blockSize);
    ticker.rearmOversizeReport();
    log (describePrepare (processor, sampleRate, blockSize, latencySamples));
}

void Diagnostics::notePrepareRefused (double sampleRate)
{
    log (describePrepareRefusal (sampleRate));
}

void Diagnostics::noteBlockStart (const juce::AudioProcessor& processor, const juce::AudioBuffer<float>& buffer) noexcept
{
    // The offline flag and play head are read from the processor anew on each block.
    statistics.noteBlockStart (buffer, processor.isNonRealtime(), processor.getPlayHead());
}

void Diagnostics::noteNonFiniteOutput (int channel) noexcept
{
    statistics.noteNonFiniteOutput (channel);
}

void Diagnostics::noteBlockEnd (const juce::AudioBuffer<float>& buffer, juce::int64 startTicks) noexcept
{
    statistics.noteBlockEnd (buffer, startTicks);
}

void Diagnostics::timerCallback()
{
    // The ticker's tick reads the statistics the audio thread writes, and each event it returns
    // becomes one log line.
    for (const auto& event : ticker.tick (statistics))
        log (event);
}

juce::String Diagnostics::buildProblemReport (juce::AudioProcessor& processor, const ProblemReportInput& input) const
{
    return tw::buildProblemReport (*this, processor, input);
}

juce::String Diagnostics::describeTempo() const
{
    return tw::describeTempo (statistics);
}
}
