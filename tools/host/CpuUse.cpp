/*
 * Takes snapshots of CPU time: the host through getrusage, the audio thread through AudioPlayer,
 * each marked browser process and each host thread through their /proc stat files. Two snapshots
 * are turned into percentages of one core over the wall time between them. Browser processes are
 * summed per program name and threads per thread name. Seconds and names are stored together, so
 * every id in a seconds map also has a name.
 */
#include "CpuUse.h"

#include "AudioPlayer.h"
#include "BrowserProcesses.h"

#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

namespace vellaris::host
{
namespace
{
    double secondsOf (const timeval& t)
    {
        return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6;
    }

    /** User and system time of a process (or a task) from its /proc stat file, in seconds;
        nothing when it is gone. */
    std::optional<double> statSeconds (const juce::File& statFile)
    {
        std::ifstream stream (statFile.getFullPathName().toStdString());
        const std::string stat { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
        // Splitting after the last ')' keeps a name with spaces from shifting the field positions.
        const auto fields = juce::StringArray::fromTokens (juce::String (stat).fromLastOccurrenceOf (")", false, false), true);
        // After the name: state is field 3, utime field 14 and stime field 15.
        if (fields.size() < 13)
            return std::nullopt;
        static const auto ticks = (double) sysconf (_SC_CLK_TCK);
        // Clock ticks to seconds: for example, 250 user plus 50 system ticks at 100 ticks per
        // second gives 3.0 s.
        return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / ticks;
    }
} // namespace

CpuSample CpuSample::now (const AudioPlayer* player)
{
    CpuSample sample;
    sample.wallSeconds = juce::Time::getMillisecondCounterHiRes() * 1.0e-3;
    rusage own {};
    getrusage (RUSAGE_SELF, &own);
    // RUSAGE_SELF counts every thread of this process, the audio thread included.
    sample.hostSeconds = secondsOf (own.ru_utime) + secondsOf (own.ru_stime);
    sample.audioSeconds = player != nullptr ? player->cpuSeconds() : 0.0;
    for (const auto pid : BrowserProcesses::markedProcessIds())
    {
        const juce::File process ("/proc/" + juce::String (pid));
        // A process that ended after it was listed is skipped, and then neither its seconds nor
        // its name is stored, which keeps between()'s at() lookups valid.
        if (const auto seconds = statSeconds (process.getChildFile ("stat")))
        {
            sample.browserSeconds[pid] = *seconds;
            sample.browserNames[pid] = process.getChildFile ("comm").loadFileAsString().trim();
        }
    }
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false, "*"))
        if (const auto seconds = statSeconds (task.getChildFile ("stat")))
        {
            const auto tid = task.getFileName().getIntValue();
            sample.threadSeconds[tid] = *seconds;
            sample.threadNames[tid] = task.getChildFile ("comm").loadFileAsString().trim();
        }
    return sample;
}

CpuShare CpuShare::between (const CpuSample& from, const CpuSample& to)
{
    // Floored at 1 ns so that two samples taken at the same instant do not divide by zero.
    const auto wall = std::max (1.0e-9, to.wallSeconds - from.wallSeconds);
    CpuShare share;
    share.host = 100.0 * (to.hostSeconds - from.hostSeconds) / wall;
    share.audio = 100.0 * (to.audioSeconds - from.audioSeconds) / wall;
    double browser = 0.0;
    for (const auto& [pid, seconds] : to.browserSeconds)
    {
        const auto before = from.browserSeconds.find (pid);
        // A process missing from the earlier sample counts with all its time; for example, 0.5 s
        // over 2 s of wall time adds 25 %.
        const auto used = seconds - (before != from.browserSeconds.end() ? before->second : 0.0);
        browser += used;
        // Processes with the same program name add into one entry.
        share.browserByName[to.browserNames.at (pid)] += 100.0 * used / wall;
    }
    share.browser = 100.0 * browser / wall;
    for (const auto& [tid, seconds] : to.threadSeconds)
    {
        const auto before = from.threadSeconds.find (tid);
        share.hostByThread[to.threadNames.at (tid)] += 100.0 * (seconds - (before != from.threadSeconds.end() ? before->second : 0.0)) / wall;
    }
    share.browserProcesses = (int) to.browserSeconds.size();
    return share;
}
} // namespace vellaris::host
