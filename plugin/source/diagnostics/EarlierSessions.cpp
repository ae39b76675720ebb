#include "EarlierSessions.h"

#include "LogFileLock.h"

#include <map>

namespace tw
{
namespace
{
    struct SessionCount
    {
        int opened = 0, closed = 0;
        juce::String firstOpenedAt, host;
    };

    juce::StringArray readLogLines (const juce::File& logFile)
    {
        juce::String text;
        {
            const juce::ScopedLock lock (getLogFileLock());

            if (logFile.existsAsFile())
                text = logFile.loadFileAsString();
        }

        juce::StringArray lines;
        lines.addLines (text);

        for (int i = lines.size(); --i >= 0;)
            if (lines[i].trim().isEmpty())
                lines.remove (i);

        return lines;
    }

    juce::String sessionTagOf (const juce::String& line)
    {
        return line.fromFirstOccurrenceOf ("  s=", false, false).upToFirstOccurrenceOf (" ", false, false);
    }
}

juce::StringArray describeEarlierSessions (const juce::File& logFile, const juce::String& ownSession)
{
    juce::StringArray otherLines;
    std::map<juce::String, SessionCount> sessions;

    for (const auto& line : readLogLines (logFile))
    {
        const auto tag = sessionTagOf (line);

        if (tag.isEmpty() || tag == ownSession)
            continue;

        otherLines.add (line);
        auto& session = sessions[tag];

        if (line.contains ("  opened ("))
        {
            if (session.opened++ == 0)
            {
                session.firstOpenedAt = line.substring (0, 19);
                session.host = line.fromFirstOccurrenceOf (" in ", false, false).upToFirstOccurrenceOf (")", false, false);
            }
        }
        else if (line.contains ("  closed ("))
        {
            ++session.closed;
        }
    }

    juce::StringArray lines;
    juce::StringArray unclosed;

    for (const auto& [tag, session] : sessions)
        if (session.opened > session.closed)
            unclosed.add ("  " + session.firstOpenedAt + " s=" + tag + " in " + session.host + ": "
                          + juce::String (session.opened - session.closed) + " instance(s) never closed");

    lines.add ("Sessions that never closed the plugin (a crash, a force-quit, or still running elsewhere): "
               + (unclosed.isEmpty() ? juce::String ("none") : juce::String (unclosed.size())));
    lines.addArray (unclosed);

    const auto shown = juce::jmin (earlierSessionLinesShown, otherLines.size());
    lines.add ("Last " + juce::String (shown) + " lines of other sessions:");

    for (int i = otherLines.size() - shown; i < otherLines.size(); ++i)
        lines.add ("  " + otherLines[i]);

    return lines;
}
}
