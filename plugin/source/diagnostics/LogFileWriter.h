#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
enum class LogLineWrite
{
    written,
    failed,    ///< not written, or not in full
    leftAlone  ///< something other than our own log file is at its path (OwnLogFile)
};

/** Appends one line (the UTF-8 bytes of the text, carriage returns left out) to the shared log
    file with a single append-mode write, so that lines of several processes never overwrite
    each other. Creates the file's folder when needed and the file itself readable by its owner
    only; writes only to our own regular file, never waiting. Never throws. */
LogLineWrite appendLogLine (const juce::File& logFile, const juce::String& line) noexcept;
}
