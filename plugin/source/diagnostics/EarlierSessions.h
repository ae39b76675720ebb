#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** What the shared log file tells of other sessions (processes) than ownSession: those that
    opened more instances than they closed, and their last 80 lines. Reads the file under the
    process-wide log-file lock, and only when it is our own (OwnLogFile). */
juce::StringArray describeEarlierSessions (const juce::File& logFile, const juce::String& ownSession);

constexpr int earlierSessionLinesShown = 80;
}
