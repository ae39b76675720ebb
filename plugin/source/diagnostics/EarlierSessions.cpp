/*
 * Reads the whole shared log file under the process-wide lock and drops blank lines. It then
 * groups the lines of every session other than the caller's by the tag after "  s=". Each group
 * counts its "opened (" and "closed (" lines and keeps the time stamp and host of its first
 * opening. The result lists the groups with more openings than closings, then the last lines of
 * all other sessions in file order.
 */
#include "EarlierSessions.h"

#include "LogFileLock.h"
#include "OwnLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace tw
{
namespace
{
    struct SessionCount
    {
        int opened = 0, closed = 0;
        juce::String firstOpenedAt, host;
    };

    juce::String readLogText (const juce::File& logFile)
    {
        const juce::ScopedLock lock (getLogFileLock());
        const OwnLogFile file (logFile, O_RDONLY);
        juce::MemoryOutputStream text;

        // The loop runs only while the file is open, so a refused or failed open gives an empty
        // text. Reads interrupted by a signal are retried. End of file or an error stops the loop
        // and keeps what was read so far.
        for (char chunk[16384]; file.isOpen();)
        {
            const auto n = ::read (file.getDescriptor(), chunk, sizeof (chunk));

            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;

            text.write (chunk, (size_t) n);
        }

        return text.toString();
    }

    juce::StringArray readLogLines (const juce::File& logFile)
    {
        // An empty File means the log lives in memory only, so there is no file to read.
        const auto text = logFile == juce::File() ? juce::String() : readLogText (logFile);

        juce::StringArray lines;
        lines.addLines (text);

        // Walks backwards so that removing a line does not shift the lines still to be checked.
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].trim().isEmpty())
                lines.remove (i);

        return lines;
    }

    juce::String sessionTagOf (const juce::String& line)
    {
        // For "2026-03-14 14:03:07.045  s=0a3f91c2 #2  text" this gives "0a3f91c2". A line without
        // the marker gives an empty tag, and the caller skips it.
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
                // The first 19 characters of a file line are its "YYYY-MM-DD HH:MM:SS" time stamp.
                // The host is read from between " in " and the next ")".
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

    // With 200 other lines, shown is 80 and the loop starts at index 120. With 30 lines, all 30
    // are shown.
    const auto shown = juce::jmin (earlierSessionLinesShown, otherLines.size());
    lines.add ("Last " + juce::String (shown) + " lines of other sessions:");

    for (int i = otherLines.size() - shown; i < otherLines.size(); ++i)
        lines.add ("  " + otherLines[i]);

    return lines;
}
}
