#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
struct LogFileTrimLimits
{
    static constexpr juce::int64 trimFromBytes = 1048576; ///< files this large or larger are cut
    static constexpr size_t keptCharacters = 262144;      ///< at most this much of the end is kept
};

/** Cuts an oversized log file down to its last whole lines within the kept characters. Other
    processes' writes wait for it (or it skips when they hold the file for long). Takes the
    process-wide log-file lock itself. Cuts only our own regular file (OwnLogFile). */
void trimLogFile (const juce::File& logFile) noexcept;

/** trimLogFile, run by the first caller in the process only. */
void trimLogFileOncePerProcess (const juce::File& logFile) noexcept;
}
