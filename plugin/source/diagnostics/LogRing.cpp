#include "LogRing.h"

namespace tw
{
void LogRing::add (const juce::String& line)
{
    const juce::ScopedLock lock (ringLock);
    logRing.push_back (line);

    while (logRing.size() > capacity)
        logRing.pop_front();
}

juce::StringArray LogRing::copyLines() const
{
    const juce::ScopedLock lock (ringLock);
    juce::StringArray lines;
    lines.ensureStorageAllocated ((int) logRing.size());

    for (const auto& line : logRing)
        lines.add (line);

    return lines;
}
}
