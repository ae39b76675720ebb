#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace vellaris::host
{
class AudioPlayer;

/** CPU time used so far: by this host (all its threads), by its playing thread, and by each of
    the browser's processes (the processes carrying this host's mark). */
struct CpuSample
{
    double wallSeconds = 0.0;
    double hostSeconds = 0.0;
    double audioSeconds = 0.0;
    std::map<int, double> browserSeconds;
    std::map<int, juce::String> browserNames;
    std::map<int, double> threadSeconds; // this host's threads
    std::map<int, juce::String> threadNames;

    static CpuSample now (const AudioPlayer* player);
};

/** CPU use between two samples in percent of one core. A browser process that started in between
    counts with all its time; one that ended in between is lost. */
struct CpuShare
{
    double host = 0.0;
    double audio = 0.0;
    double browser = 0.0;
    int browserProcesses = 0;
    std::map<juce::String, double> browserByName; // the browser's share per program name
    std::map<juce::String, double> hostByThread;  // the host's share per thread name

    static CpuShare between (const CpuSample& from, const CpuSample& to);
};
} // namespace vellaris::host
